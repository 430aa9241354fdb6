#include "base/idle_memory.hpp"

#include <elf.h>
#include <link.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace base {
namespace {

// Text relocations write into code at load: such an object's code pages are its own copies.
bool has_text_relocations(const dl_phdr_info& info) {
  for (int i = 0; i < info.dlpi_phnum; ++i) {
    const auto& header = info.dlpi_phdr[i];
    if (header.p_type != PT_DYNAMIC) continue;
    for (auto* entry = reinterpret_cast<const ElfW(Dyn)*>(info.dlpi_addr + header.p_vaddr); entry->d_tag != DT_NULL;
         ++entry) {
      if (entry->d_tag == DT_TEXTREL) return true;
      if (entry->d_tag == DT_FLAGS && (entry->d_un.d_val & DF_TEXTREL)) return true;
    }
  }
  return false;
}

bool is_vdso(const dl_phdr_info& info) {
  return info.dlpi_name && (std::strstr(info.dlpi_name, "linux-vdso") || std::strstr(info.dlpi_name, "linux-gate"));
}

// Runs with the loader's lock held: no object is loaded or unloaded meanwhile, so the ranges
// stay the object's own.
int release_object(dl_phdr_info* info, std::size_t, void* data) {
  auto& released = *static_cast<ReleasedMemory*>(data);
  if (is_vdso(*info) || has_text_relocations(*info)) return 0;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  auto first_page = [&](const ElfW(Phdr)& h) { return (info->dlpi_addr + h.p_vaddr) / page * page; };
  auto end_page = [&](const ElfW(Phdr)& h) { return (info->dlpi_addr + h.p_vaddr + h.p_memsz + page - 1) / page * page; };
  bool any = false;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& header = info->dlpi_phdr[i];
    if (header.p_type != PT_LOAD || (header.p_flags & PF_W)) continue;
    std::uintptr_t start = first_page(header);
    std::uintptr_t end = end_page(header);
    // A page shared with a writable segment of the object holds written data: it stays.
    for (int j = 0; j < info->dlpi_phnum; ++j) {
      const auto& other = info->dlpi_phdr[j];
      if (other.p_type != PT_LOAD || !(other.p_flags & PF_W)) continue;
      if (first_page(other) >= end || end_page(other) <= start) continue;
      if (first_page(other) > start) end = first_page(other);
      else start = std::max(start, end_page(other));
    }
    if (end <= start) continue;
    if (::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED) == 0) {
      released.mapped_bytes += end - start;
      any = true;
    }
  }
  if (any) ++released.objects;
  return 0;
}

}  // namespace

ReleasedMemory release_idle_memory() {
  ReleasedMemory released;
  ::malloc_trim(0);
  ::dl_iterate_phdr(release_object, &released);
  return released;
}

}  // namespace base
