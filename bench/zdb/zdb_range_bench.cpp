// What a range of a very large multimedia object costs: the last MiB of a 1 GiB object against the first MiB
// of it (the baseline: a range that starts where a whole read does) and against the whole object, read
// through zdbGetMMData after zdbSetMMRange. For each it reports the time of the read (the session's login is
// not counted) and the bytes the process read from
// the database file or connection (/proc/self/io: rchar, which counts reads that the page cache serves too,
// and read_bytes, what came from the disk). "--database postgresql" (before benchmark's own options) runs it
// on a PostgreSQL server of its own, where the bytes travel over the connection and rchar does not see them:
// there the time is the measure.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "bench/zdb/BenchDatabase.h"
#include "zdb/MediaStore.h"
#include "zdb/tests/TestDatabase.h"
#include "zdbclient.h"

namespace {

constexpr long kMiB = 1024 * 1024;
constexpr long kObjectSize = 1024 * kMiB;
constexpr char kOid[] = "Shop::Media::big";

zdbtest::TestDatabase* database = nullptr;

struct ReadCounters {
  long long rchar = 0;
  long long readBytes = 0;
  double seconds = 0;  // of the read alone, without the login before it
};

ReadCounters readCounters() {
  std::ifstream io("/proc/self/io");
  std::string name;
  long long value = 0;
  ReadCounters counters;
  while (io >> name >> value) {
    if (name == "rchar:") counters.rchar = value;
    if (name == "read_bytes:") counters.readBytes = value;
  }
  return counters;
}

struct Figures {
  double seconds = 0;
  long long rchar = 0;
  long long readBytes = 0;
};
std::map<std::string, Figures> figures;

// Reads length bytes from first in a session of its own; returns the bytes delivered, -1 on failure.
long readStretch(long first, long length, ReadCounters& used) {
  zdbSession* s = nullptr;
  if (zdbSesStart(&s, zdbtest::kConnection, zdbtest::kUser, zdbtest::kPassword,
                  database->envFile().c_str()) != 0)
    return -1;
  const std::string take = std::string(
                               "Transaction.start(READONLY);Shop::Media MV_mediaData; MV_mediaData = "
                               "(Shop::Media)Morvane::HTML_Template.convertToOid(\"") +
                           kOid + "\");";
  long total = -1;
  zdbData* data = zdbAllocData();
  char buffer[4096];
  int got = 0;
  if (zdbExecZST(s, take.c_str(), 0, 0) == 0 && zdbGetVar(s, "MV_mediaData", data) == 0) {
    const ReadCounters before = readCounters();
    const auto start = std::chrono::steady_clock::now();
    if (zdbGetMMData(s, data, buffer, sizeof buffer, &got, ZDBMMSTART, nullptr) == 0 &&
        zdbSetMMRange(s, data, first, length) == 0) {
      total = 0;
      for (;;) {
        const int rc = zdbGetMMData(s, data, buffer, sizeof buffer, &got, ZDBMMNEXT, nullptr);
        if (rc != 0 && rc != ZDB_NO_MORE) {
          total = -1;
          break;
        }
        total += got;
        benchmark::DoNotOptimize(buffer[0]);
        if (rc == ZDB_NO_MORE || got == 0) break;
      }
    }
    used.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const ReadCounters after = readCounters();
    used.rchar = after.rchar - before.rchar;
    used.readBytes = after.readBytes - before.readBytes;
    zdbGetMMData(s, data, buffer, sizeof buffer, &got, ZDBMMSTOP, nullptr);
  }
  zdbFreeData(data);
  zdbExecZST(s, "MV_mediaData = NIL;undefVar MV_mediaData;Transaction.end();", 0, 0);
  zdbSesEnd(s);
  return total;
}

void measure(benchmark::State& state, const std::string& name, long first, long length) {
  Figures& f = figures[name];
  for (auto _ : state) {
    ReadCounters used;
    if (readStretch(first, length, used) != length) {
      state.SkipWithError("the read failed");
      return;
    }
    state.SetIterationTime(used.seconds);
    f.seconds = used.seconds;
    f.rchar = used.rchar;
    f.readBytes = used.readBytes;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
  state.counters["rchar_KiB"] = static_cast<double>(f.rchar) / 1024;
  state.counters["read_bytes_KiB"] = static_cast<double>(f.readBytes) / 1024;
}

void BM_LastMiB(benchmark::State& state) { measure(state, "last", kObjectSize - kMiB, kMiB); }
void BM_FirstMiB(benchmark::State& state) { measure(state, "first", 0, kMiB); }
void BM_Whole(benchmark::State& state) { measure(state, "whole", 0, kObjectSize); }
BENCHMARK(BM_FirstMiB)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_LastMiB)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Whole)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

void addObject() {
  const std::string file = database->folder() + "/big.bin";
  zdbbench::writePatternFile(file, kObjectSize);
  zdb::addMediaFromFile(database->store(), "Shop::Media", "big", file, "application/octet-stream", {});
  std::remove(file.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const zdb::Backend backend = zdbbench::takeDatabaseOption(argc, argv);
  benchmark::Initialize(&argc, argv);
  zdbtest::TestDatabase db(backend);
  if (!db.unavailable().empty()) {
    std::fprintf(stderr, "%s\n", db.unavailable().c_str());
    return 1;
  }
  database = &db;
  addObject();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (figures.count("first") && figures.count("last") && figures.count("whole")) {
    const Figures &first = figures["first"], &last = figures["last"], &whole = figures["whole"];
    std::printf(
        "\nA 1 GiB object on %s, one read each (the last of the runs):\n"
        "  last MiB:  %.2f ms, rchar %lld KiB, read_bytes %lld KiB\n"
        "  first MiB: %.2f ms, rchar %lld KiB, read_bytes %lld KiB (baseline)\n"
        "  whole:     %.2f ms, rchar %lld KiB, read_bytes %lld KiB\n"
        "  last / first MiB: time %.2f, rchar %.2f; whole / last MiB: time %.0f\n",
        backend == zdb::Backend::Postgresql ? "postgresql" : "sqlite", last.seconds * 1e3, last.rchar / 1024,
        last.readBytes / 1024, first.seconds * 1e3, first.rchar / 1024, first.readBytes / 1024,
        whole.seconds * 1e3, whole.rchar / 1024, whole.readBytes / 1024, last.seconds / first.seconds,
        first.rchar ? static_cast<double>(last.rchar) / static_cast<double>(first.rchar) : 0.0,
        whole.seconds / last.seconds);
  }
  return 0;
}
