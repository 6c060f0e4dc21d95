// Memory that loading libtvl_ovra_media.so costs a process: a fresh process
// (this program again, started with --load=<library>) that only dlopen()s
// the library reports its peak resident memory (VmHWM) and the heap in use
// (mallinfo2: arena bytes in use plus mapped blocks) once the load returned;
// the same for a library with nothing in it is the baseline. Counters, in
// MB (10^6 bytes): peak_rss_MB and heap_MB of the process, and for the media
// library added_peak_rss_MB and added_heap_MB over the baseline (goals: at
// most 8 and 2).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

constexpr const char* kLoadFlag = "--load=";

// Peak resident memory of this process, in bytes (VmHWM); 0 when unreadable.
double PeakResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 6, "VmHWM:") == 0) return std::strtod(line.c_str() + 6, nullptr) * 1024.0;
  }
  return 0.0;
}

double HeapBytes() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks) + static_cast<double>(info.hblkhd);
}

// The child: loads `path`, prints "<peak rss bytes> <heap bytes>" and exits
// without unloading it.
int LoadAndReport(const char* path) {
  if (dlopen(path, RTLD_NOW | RTLD_LOCAL) == nullptr) {
    std::fprintf(stderr, "dlopen %s: %s\n", path, dlerror());
    return 1;
  }
  std::printf("%.0f %.0f\n", PeakResidentBytes(), HeapBytes());
  std::fflush(stdout);
  _exit(0);
}

struct LoadFigures {
  bool ok = false;
  double peakResident = 0.0;
  double heap = 0.0;
};

// Runs this program again with --load=<path> and reads its two figures.
LoadFigures MeasureLoad(const char* path) {
  LoadFigures figures;
  int fds[2];
  if (pipe(fds) != 0) return figures;
  const pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    return figures;
  }
  if (child == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    const std::string flag = std::string(kLoadFlag) + path;
    execl("/proc/self/exe", "load_memory_bench", flag.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char text[128] = {};
  size_t used = 0;
  ssize_t got = 0;
  while (used + 1 < sizeof(text) && (got = read(fds[0], text + used, sizeof(text) - 1 - used)) > 0) {
    used += static_cast<size_t>(got);
  }
  close(fds[0]);
  int status = 0;
  // The child exits right after its one line.
  waitpid(child, &status, 0);
  figures.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
               std::sscanf(text, "%lf %lf", &figures.peakResident, &figures.heap) == 2;
  return figures;
}

constexpr double kMB = 1e6;

void Report(benchmark::State& state, const LoadFigures& figures) {
  state.counters["peak_rss_MB"] = figures.peakResident / kMB;
  state.counters["heap_MB"] = figures.heap / kMB;
}

void BM_LoadEmptyLibrary(benchmark::State& state) {
  LoadFigures figures;
  for (auto _ : state) figures = MeasureLoad(OVRA_EMPTY_LIBRARY);
  if (!figures.ok) state.SkipWithError("the empty library did not load");
  Report(state, figures);
}

void BM_LoadMediaLibrary(benchmark::State& state) {
  LoadFigures figures;
  LoadFigures empty;
  for (auto _ : state) {
    figures = MeasureLoad(OVRA_MEDIA_LIBRARY);
    empty = MeasureLoad(OVRA_EMPTY_LIBRARY);
  }
  if (!figures.ok || !empty.ok) state.SkipWithError("a library did not load");
  Report(state, figures);
  state.counters["added_peak_rss_MB"] = (figures.peakResident - empty.peakResident) / kMB;
  state.counters["added_heap_MB"] = (figures.heap - empty.heap) / kMB;
}

BENCHMARK(BM_LoadEmptyLibrary)->Iterations(1)->UseRealTime();
BENCHMARK(BM_LoadMediaLibrary)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strncmp(argv[1], kLoadFlag, std::strlen(kLoadFlag)) == 0) {
    return LoadAndReport(argv[1] + std::strlen(kLoadFlag));
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
