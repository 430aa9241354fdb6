// Every function of this program can be unwound: the unwinder finds each frame description of
// the program (through its search table, .eh_frame_hdr) from the start of the code it describes.
// A linker that leaves one out makes an exception thrown through that function end the program
// where a caller would have handled it: the queue's failed writes were such (a failed UPDATE
// thrown through the cold part of the function that runs it), and this program holds the queue.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>

struct dwarf_eh_bases {
  void* tbase;
  void* dbase;
  void* func;
};
// The unwinder's own lookup (libgcc), the one an exception takes.
extern "C" const void* _Unwind_Find_FDE(void* pc, dwarf_eh_bases* bases);

namespace {

// A frame description: the code it describes, as loaded.
struct Description {
  std::uintptr_t start = 0;
  std::uintptr_t length = 0;
};

std::uint64_t read_uleb(const std::uint8_t*& p) {
  std::uint64_t value = 0;
  for (int shift = 0;; shift += 7) {
    const std::uint8_t byte = *p++;
    value |= std::uint64_t(byte & 0x7f) << shift;
    if (!(byte & 0x80)) return value;
  }
}

// A pointer of the given DWARF encoding at `p` (which it passes); pc-relative ones are taken
// against their own address, the others as they are.
std::uintptr_t read_pointer(const std::uint8_t*& p, std::uint8_t encoding) {
  const std::uint8_t* at = p;
  std::uintptr_t value = 0;
  switch (encoding & 0x0f) {
    case 0x00:
      std::memcpy(&value, p, 8);
      p += 8;
      break;                                 // absptr
    case 0x01: value = read_uleb(p); break;  // uleb128
    case 0x02: {
      std::uint16_t v;
      std::memcpy(&v, p, 2);
      value = v;
      p += 2;
      break;
    }  // udata2
    case 0x03: {
      std::uint32_t v;
      std::memcpy(&v, p, 4);
      value = v;
      p += 4;
      break;
    }  // udata4
    case 0x04:
      std::memcpy(&value, p, 8);
      p += 8;
      break;  // udata8
    case 0x0a: {
      std::int16_t v;
      std::memcpy(&v, p, 2);
      value = std::uintptr_t(std::intptr_t(v));
      p += 2;
      break;
    }
    case 0x0b: {
      std::int32_t v;
      std::memcpy(&v, p, 4);
      value = std::uintptr_t(std::intptr_t(v));
      p += 4;
      break;
    }
    case 0x0c:
      std::memcpy(&value, p, 8);
      p += 8;
      break;  // sdata8
    default: ADD_FAILURE() << "pointer encoding " << int(encoding); break;
  }
  if ((encoding & 0x70) == 0x10) value += reinterpret_cast<std::uintptr_t>(at);
  return value;
}

// The address and size of this program's .eh_frame, as loaded.
std::pair<const std::uint8_t*, std::size_t> own_eh_frame() {
  std::uintptr_t bias = 0;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* out) {
        *static_cast<std::uintptr_t*>(out) = info->dlpi_addr;
        return 1;  // the first is the program itself
      },
      &bias);
  const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  struct stat info{};
  ::fstat(fd, &info);
  void* map = ::mmap(nullptr, info.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  const auto* file = static_cast<const std::uint8_t*>(map);
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(file);
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(file + header->e_shoff);
  const char* names = reinterpret_cast<const char*>(file + sections[header->e_shstrndx].sh_offset);
  std::pair<const std::uint8_t*, std::size_t> found{nullptr, 0};
  for (int i = 0; i < header->e_shnum; ++i) {
    if (std::strcmp(names + sections[i].sh_name, ".eh_frame") == 0)
      found = {reinterpret_cast<const std::uint8_t*>(bias + sections[i].sh_addr), sections[i].sh_size};
  }
  ::munmap(map, info.st_size);
  return found;
}

// Every frame description of the program's .eh_frame, with the code it describes.
std::vector<Description> own_descriptions() {
  const auto [begin, size] = own_eh_frame();
  std::vector<Description> descriptions;
  const std::uint8_t* end = begin + size;
  for (const std::uint8_t* record = begin; record + 4 <= end;) {
    std::uint32_t length;
    std::memcpy(&length, record, 4);
    if (length == 0) break;  // the terminator
    const std::uint8_t* body = record + 4;
    std::uint32_t cie_offset;
    std::memcpy(&cie_offset, body, 4);
    if (cie_offset != 0) {
      // The encoding of its addresses is its CIE's ('R' in the augmentation).
      const std::uint8_t* cie = body - cie_offset + 8;  // past the CIE's length and id
      const std::uint8_t version = *cie++;
      const char* augmentation = reinterpret_cast<const char*>(cie);
      cie += std::strlen(augmentation) + 1;
      read_uleb(cie);  // code alignment
      read_uleb(cie);  // data alignment (signed, skipped alike)
      if (version == 1) ++cie;
      else read_uleb(cie);  // return address register
      std::uint8_t encoding = 0;
      if (augmentation[0] == 'z') {
        read_uleb(cie);
        for (const char* a = augmentation + 1; *a; ++a) {
          if (*a == 'R') encoding = *cie++;
          else if (*a == 'L') ++cie;
          else if (*a == 'P') {
            const std::uint8_t personality = *cie++;
            read_pointer(cie, personality & 0x7f);
          }
        }
      }
      const std::uint8_t* p = body + 4;
      Description d;
      d.start = read_pointer(p, encoding);
      d.length = read_pointer(p, encoding & 0x0f);
      descriptions.push_back(d);
    }
    record = body + length;
  }
  return descriptions;
}

TEST(UnwindTables, TheUnwinderFindsEveryFunctionOfThisProgram) {
  const auto descriptions = own_descriptions();
  ASSERT_GT(descriptions.size(), 100u) << "this program's .eh_frame was not read";
  std::vector<std::string> lost;
  for (const auto& d : descriptions) {
    if (d.length == 0) continue;  // an empty function: nothing to unwind
    dwarf_eh_bases bases{};
    const void* found = _Unwind_Find_FDE(reinterpret_cast<void*>(d.start), &bases);
    if (found == nullptr || reinterpret_cast<std::uintptr_t>(bases.func) != d.start) {
      Dl_info where{};
      dladdr(reinterpret_cast<void*>(d.start), &where);
      char address[24];
      std::snprintf(address, sizeof address, "%#lx", static_cast<unsigned long>(d.start));
      lost.push_back(where.dli_sname ? where.dli_sname : address);
    }
  }
  EXPECT_TRUE(lost.empty()) << lost.size() << " functions the unwinder cannot find, among them "
                            << testing::PrintToString(std::vector(
                                   lost.begin(), lost.begin() + std::min<std::size_t>(lost.size(), 5)));
}

}  // namespace
