// Template rendering through the client interface as the connection server drives it: a transaction, the
// page's list, a scan over its pieces, the clean-up, the commit. The subject lists 1000 objects with three
// attributes each; the baseline is a template of plain text, so that the ratio shows what drawing the objects
// costs over the fixed cost of a request.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "zdb/ObjectStore.h"
#include "zdb/TemplateStore.h"
#include "zdb/WriteTransaction.h"
#include "zdb/tests/TestDatabase.h"
#include "zdbclient.h"

namespace {

zdbSession* session = nullptr;
std::map<std::string, double> pagesPerSecond;

void fill(zdb::Database& store) {
  zdb::WriteTransaction transaction(store);
  for (int i = 0; i < 1000; i++) {
    std::string id = "p" + std::to_string(i);
    zdb::insertObject(store, "Shop::Product", id,
                      {{"name", "Product " + std::to_string(i)},
                       {"price", std::to_string(10 + i % 90)},
                       {"text", "A fine <thing> & more, number " + std::to_string(i)}});
  }
  transaction.commit();
  zdb::putTemplate(
      store, "list",
      "<html><body><h1>Products for {{wit_username}}</h1><table>\n"
      "{{#Shop::Product}}<tr><td><a href=\"/cgi-bin/zdb-get.exe?WIT_template=item&WIT_oid={{oid}}\">"
      "{{name}}</a></td><td>{{price}}</td><td>{{text}}</td></tr>\n{{/Shop::Product}}"
      "</table></body></html>\n",
      true);
  zdb::putTemplate(store, "plain", "<html><body><h1>Products for {{wit_username}}</h1></body></html>\n",
                   true);
}

void renderPage(benchmark::State& state, const char* name) {
  std::string take = std::string(
                         "List<String> MV_templateData;MV_templateData = "
                         "Morvane::HTML_Template.getTemplate(\"") +
                     name + "\").writeAsStringList();";
  zdbData* data = zdbAllocData();
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    if (zdbExecZST(session, "Transaction.start();", 0, 0) != 0 ||
        zdbExecZST(session, take.c_str(), 0, 0) != 0) {
      state.SkipWithError("rendering failed");
      break;
    }
    zdbScan* scan = nullptr;
    zdbScanOpen(session, "MV_templateData", &scan, 0);
    while (zdbScanNext(session, scan, data) == 0) bytes += std::strlen(zdbGetStr(data));
    zdbScanClose(session, scan);
    zdbExecZST(session, "MV_templateData = NIL;undefVar MV_templateData;", 0, 0);
    zdbExecZST(session, "Transaction.end();", 0, 0);
  }
  zdbFreeData(data);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["pages_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["page_bytes"] = static_cast<double>(bytes);
}

void BM_RenderPlainPage(benchmark::State& state) { renderPage(state, "plain"); }
void BM_Render1000Objects(benchmark::State& state) { renderPage(state, "list"); }
BENCHMARK(BM_RenderPlainPage)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Render1000Objects)->Unit(benchmark::kMillisecond)->UseRealTime();

// Collects each benchmark's pages per second for the closing ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto rate = run.counters.find("pages_per_second");
      if (rate != run.counters.end()) pagesPerSecond[run.benchmark_name()] = rate->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  zdbtest::TestDatabase db;
  fill(db.store());
  if (zdbSesStart(&session, zdbtest::kConnection, zdbtest::kUser, zdbtest::kPassword, db.envFile().c_str()) !=
          0 ||
      zdbExecZST(session, "String wit_username; wit_username = \"bench\";", 0, 0) != 0) {
    std::fprintf(stderr, "cannot open the benchmark session\n");
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  zdbSesEnd(session);
  double plain = pagesPerSecond["BM_RenderPlainPage/real_time"];
  double list = pagesPerSecond["BM_Render1000Objects/real_time"];
  if (plain > 0 && list > 0) {
    std::printf(
        "\nPages per second: plain page %.0f, page of 1000 objects %.0f; the 1000-object page costs %.1f "
        "plain pages.\n",
        plain, list, plain / list);
  }
  return 0;
}
