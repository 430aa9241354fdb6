// Converts a generated 100,000-cue SubRip file and a large SAMI file to WebVTT with
// the agent's converter and with ffmpeg, each in a child process, and prints the
// ratio of their times and the peak memory of each.
//
//   bench_subtitle                  run the benchmark
//   bench_subtitle --convert IN OUT convert one file (the measured child)

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "subtitle/convert.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int kCues = 100'000;
constexpr int kRuns = 3;

// The whole file, read straight into the string (no zero fill first).
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) return {};
  std::string bytes;
  bytes.resize_and_overwrite(size, [&in](char* data, std::size_t n) {
    in.read(data, static_cast<std::streamsize>(n));
    return static_cast<std::size_t>(in.gcount());
  });
  return bytes;
}

// The file's pages as they stand in the page cache: the converter gets the body in memory, as
// the subtitle route has it, without a copy the route would not make.
std::string_view map_file(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st{};
  void* data = MAP_FAILED;
  if (fstat(fd, &st) == 0 && st.st_size > 0)
    data = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  close(fd);
  if (data == MAP_FAILED) return {};
  return {static_cast<const char*>(data), static_cast<std::size_t>(st.st_size)};
}

int convert(const char* in_path, const char* out_path) {
  std::string_view bytes = map_file(in_path);
  auto vtt = subtitle::convert_to_webvtt(bytes);
  if (!vtt) return 1;
  std::ofstream out(out_path, std::ios::binary);
  out.write(vtt->data(), static_cast<std::streamsize>(vtt->size()));
  return out ? 0 : 1;
}

std::string srt_time(std::uint64_t ms, char sep) {
  return fmt::format("{:02}:{:02}:{:02}{}{:03}", ms / 3'600'000, ms / 60'000 % 60, ms / 1000 % 60, sep,
                     ms % 1000);
}

std::string make_srt() {
  std::string out;
  out.reserve(kCues * 110);
  for (int i = 0; i < kCues; ++i) {
    std::uint64_t start = std::uint64_t(i) * 2500;
    fmt::format_to(std::back_inserter(out),
                   "{}\n{} --> {}\nLine {} of the film, déjà vu\n<i>second line</i> here\n\n", i + 1,
                   srt_time(start, ','), srt_time(start + 2000, ','), i);
  }
  return out;
}

// One SYNC a cue, each shown until the next one starts: no blank clearing SYNCs, which the two
// converters count differently (one as a cue of its own, the other as the end of the last), so
// that both sides convert the same number of cues.
std::string make_sami() {
  std::string out =
      "<SAMI>\n<HEAD>\n<TITLE>Benchmark</TITLE>\n<STYLE TYPE=\"text/css\">\n<!--\n"
      "P { margin-left:8pt; margin-right:8pt; text-align:center; }\n"
      ".KRCC { Name:Korean; lang:ko-KR; SAMIType:CC; }\n-->\n</STYLE>\n</HEAD>\n<BODY>\n";
  out.reserve(kCues * 120);
  for (int i = 0; i < kCues; ++i) {
    std::uint64_t start = std::uint64_t(i) * 2500;
    fmt::format_to(
        std::back_inserter(out),
        "<SYNC Start={}><P Class=KRCC>대사 {} 번째 줄입니다<br><font color=\"#ffff00\">둘째 줄</font>\n",
        start, i);
  }
  out += "</BODY>\n</SAMI>\n";
  return out;
}

struct Run {
  double seconds = 0;
  double cpu_seconds = 0;
  long peak_kib = 0;
  int status = -1;
};

// Runs argv in a child; time from fork to reap, peak RSS and CPU from wait4.
Run run_child(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  auto begin = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[0], argv.data());
    _exit(127);
  }
  Run run;
  if (pid < 0) return run;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  run.cpu_seconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                    usage.ru_stime.tv_usec / 1e6;
  run.peak_kib = usage.ru_maxrss;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::optional<Run> best_of(const std::vector<std::string>& args) {
  std::optional<Run> best;
  for (int i = 0; i < kRuns; ++i) {
    Run r = run_child(args);
    if (r.status != 0) return std::nullopt;
    if (!best || r.seconds < best->seconds) best = r;
  }
  return best;
}

std::size_t count_cues(const fs::path& vtt) {
  std::string text = read_file(vtt);
  std::size_t n = 0;
  for (std::size_t pos = 0; (pos = text.find(" --> ", pos)) != std::string::npos; pos += 5) ++n;
  return n;
}

double mib(long kib) { return kib / 1024.0; }

void measure(const char* label, const fs::path& dir, const std::string& name, const std::string& self) {
  fs::path in = dir / name;
  fs::path agent_out = dir / (name + ".agent.vtt");
  fs::path ffmpeg_out = dir / (name + ".ffmpeg.vtt");
  auto agent = best_of({self, "--convert", in.string(), agent_out.string()});
  auto ffmpeg =
      best_of({"ffmpeg", "-nostdin", "-loglevel", "fatal", "-y", "-i", in.string(), ffmpeg_out.string()});
  if (!agent) {
    fmt::print("{:5} agent conversion failed\n", label);
    return;
  }
  const std::size_t agent_cues = count_cues(agent_out);
  fmt::print("{:5} agent  {:7.3f} s wall {:7.3f} s cpu  peak {:7.1f} MiB  ({} cues)\n", label, agent->seconds,
             agent->cpu_seconds, mib(agent->peak_kib), agent_cues);
  if (!ffmpeg) {
    fmt::print("{:5} ffmpeg unavailable or failed; no ratio\n", label);
    return;
  }
  const std::size_t ffmpeg_cues = count_cues(ffmpeg_out);
  fmt::print("{:5} ffmpeg {:7.3f} s wall {:7.3f} s cpu  peak {:7.1f} MiB  ({} cues)\n", label,
             ffmpeg->seconds, ffmpeg->cpu_seconds, mib(ffmpeg->peak_kib), ffmpeg_cues);
  // A ratio over unequal work says nothing of the converters.
  if (agent_cues != ffmpeg_cues) fmt::print("{:5} the two made different numbers of cues\n", label);
  fmt::print("{:5} ratio ffmpeg/agent: time {:.2f}x, peak memory {:.2f}x\n", label,
             ffmpeg->seconds / agent->seconds,
             static_cast<double>(ffmpeg->peak_kib) / static_cast<double>(agent->peak_kib));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--convert") return convert(argv[2], argv[3]);

  std::string tmpl = (fs::temp_directory_path() / "bench_subtitle.XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  fs::path dir = tmpl;
  std::string srt = make_srt();
  std::string sami = make_sami();
  std::ofstream(dir / "in.srt", std::ios::binary) << srt;
  std::ofstream(dir / "in.smi", std::ios::binary) << sami;
  fmt::print("subtitle conversion, best of {}: SubRip {} cues ({:.1f} MiB), SAMI {} cues ({:.1f} MiB)\n",
             kRuns, kCues, srt.size() / 1048576.0, kCues, sami.size() / 1048576.0);

  std::string self = fs::read_symlink("/proc/self/exe").string();
  measure("srt", dir, "in.srt", self);
  measure("sami", dir, "in.smi", self);

  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
