// Peak memory of streaming a multimedia object through zdbGetMMData: a 64 MiB object against a 1 MiB one, and
// a baseline that opens the same session and object without reading it. Each run is a child process of its
// own (this program started again with --stream-child), so that one run's memory cannot hide in another's.
// The child resets its high-water mark after the login, whose password hash alone takes 64 MiB on purpose,
// and reports the mark (VmHWM) reached while streaming; the parent also takes the whole child's ru_maxrss.
// "--database postgresql" (before benchmark's own options) runs it on a PostgreSQL server of its own.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "bench/zdb/BenchDatabase.h"
#include "zdb/MediaStore.h"
#include "zdb/tests/TestDatabase.h"
#include "zdbclient.h"

extern char** environ;

namespace {

constexpr long kMiB = 1024 * 1024;

zdbtest::TestDatabase* database = nullptr;

struct Peak {
  long streamingKiB = 0;
  long processKiB = 0;
};
std::map<int, Peak> peaks;  // by object size in MiB; 0 is the baseline

long highWaterMarkKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// The child: logs in, takes the object, optionally streams it whole, and prints "HWM-KiB BYTES".
int streamChild(const char* envFile, const char* oid, bool stream) {
  zdbSession* s = nullptr;
  if (zdbSesStart(&s, zdbtest::kConnection, zdbtest::kUser, zdbtest::kPassword, envFile) != 0) return 2;
  std::string take = std::string(
                         "Transaction.start(READONLY);Shop::Media MV_mediaData; MV_mediaData = "
                         "(Shop::Media)Morvane::HTML_Template.convertToOid(\"") +
                     oid + "\");";
  if (zdbExecZST(s, take.c_str(), 0, 0) != 0) return 3;
  std::ofstream("/proc/self/clear_refs") << "5";
  zdbData* data = zdbAllocData();
  if (zdbGetVar(s, "MV_mediaData", data) != 0) return 4;
  char buffer[4097];
  int length = 0;
  long total = 0;
  if (zdbGetMMData(s, data, buffer, 4096, &length, ZDBMMSTART, nullptr) != 0) return 5;
  while (stream) {
    int rc = zdbGetMMData(s, data, buffer, 4096, &length, ZDBMMNEXT, nullptr);
    if (rc != 0 && rc != ZDB_NO_MORE) return 6;
    total += length;
    benchmark::DoNotOptimize(buffer[0]);
    if (rc == ZDB_NO_MORE || length == 0) break;
  }
  zdbGetMMData(s, data, buffer, 4096, &length, ZDBMMSTOP, nullptr);
  long hwm = highWaterMarkKiB();
  zdbFreeData(data);
  zdbExecZST(s, "MV_mediaData = NIL;undefVar MV_mediaData;Transaction.end();", 0, 0);
  zdbSesEnd(s);
  std::printf("%ld %ld\n", hwm, total);
  return 0;
}

// Runs one child and returns its report; the process peak comes from wait4.
bool runChild(const std::string& oid, bool stream, long& streamingKiB, long& processKiB, long& bytes) {
  int out[2];
  if (pipe(out) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string self = "/proc/self/exe";
  const char* argv[] = {self.c_str(), "--stream-child",   database->envFile().c_str(),
                        oid.c_str(),  stream ? "1" : "0", nullptr};
  pid_t pid;
  int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return false;
  }
  char text[128] = {0};
  ssize_t n = read(out[0], text, sizeof text - 1);
  close(out[0]);
  int status = 0;
  struct rusage usage;
  wait4(pid, &status, 0, &usage);
  processKiB = usage.ru_maxrss;
  return n > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
         std::sscanf(text, "%ld %ld", &streamingKiB, &bytes) == 2;
}

void addMedia(const std::string& id, long size) {
  std::string file = database->folder() + "/" + id + ".bin";
  zdbbench::writePatternFile(file, size);
  zdb::addMediaFromFile(database->store(), "Shop::Media", id, file, "application/octet-stream", {});
  std::remove(file.c_str());
}

// Arg: the object's size in MiB; 0 opens the 64 MiB object without reading it.
void BM_StreamMedia(benchmark::State& state) {
  int mib = static_cast<int>(state.range(0));
  bool stream = mib > 0;
  std::string oid = "Shop::Media::m" + std::to_string(stream ? mib : 64);
  Peak& peak = peaks[mib];
  long bytes = 0;
  for (auto _ : state) {
    long streaming = 0, process = 0;
    if (!runChild(oid, stream, streaming, process, bytes)) {
      state.SkipWithError("the streaming child failed");
      return;
    }
    peak.streamingKiB = std::max(peak.streamingKiB, streaming);
    peak.processKiB = std::max(peak.processKiB, process);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
  state.counters["streaming_peak_KiB"] = static_cast<double>(peak.streamingKiB);
  state.counters["process_peak_KiB"] = static_cast<double>(peak.processKiB);
}
BENCHMARK(BM_StreamMedia)
    ->Arg(0)
    ->Arg(1)
    ->Arg(64)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--stream-child") == 0) {
    return streamChild(argv[2], argv[3], std::strcmp(argv[4], "1") == 0);
  }
  const zdb::Backend backend = zdbbench::takeDatabaseOption(argc, argv);
  benchmark::Initialize(&argc, argv);
  zdbtest::TestDatabase db(backend);
  if (!db.unavailable().empty()) {
    std::fprintf(stderr, "%s\n", db.unavailable().c_str());
    return 1;
  }
  database = &db;
  addMedia("m1", kMiB);
  addMedia("m64", 64 * kMiB);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (peaks.count(0) && peaks.count(1) && peaks.count(64)) {
    const Peak &base = peaks[0], &one = peaks[1], &big = peaks[64];
    std::printf(
        "\nPeak memory while streaming on %s (VmHWM after login): baseline %ld KiB, 1 MiB object %ld KiB, "
        "64 MiB object %ld KiB; 64 MiB / 1 MiB = %.2f, above baseline %+ld KiB vs %+ld KiB.\n"
        "Whole-process peak (ru_maxrss, includes the login's password hash): baseline %ld KiB, 1 MiB %ld "
        "KiB, "
        "64 MiB %ld KiB.\n",
        backend == zdb::Backend::Postgresql ? "postgresql" : "sqlite", base.streamingKiB, one.streamingKiB,
        big.streamingKiB, static_cast<double>(big.streamingKiB) / static_cast<double>(one.streamingKiB),
        one.streamingKiB - base.streamingKiB, big.streamingKiB - base.streamingKiB, base.processKiB,
        one.processKiB, big.processKiB);
  }
  return 0;
}
