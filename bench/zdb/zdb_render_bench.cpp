// Template rendering through the client interface as the connection server drives it: a transaction, the
// page's list, a scan over its pieces, the clean-up, the commit. The subject lists 100 objects with three
// attributes each; its peer is the loop a site would write by hand over the same rows of the same file (one
// prepared SQLite statement, the same HTML escaping, the page built in one string), which must give the same
// bytes; the ratio of their objects per second is the figure. A template of plain text shows the fixed cost
// of a request.
//
// The BM_Get benchmarks run every statement of a whole get of a private session (the request's variable, the
// template's checks, its page, the clean-up), for a plain page and for a form page of some 850 tags over a
// few objects, whose cost lies in the template's text; their CPU time per get is the figure to compare
// between two builds run side by side.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "zdb/ObjectStore.h"
#include "zdb/TemplateStore.h"
#include "zdb/WriteTransaction.h"
#include "zdb/tests/TestDatabase.h"
#include "zdbclient.h"

namespace {

constexpr int kListedObjects = 100;

zdbSession* session = nullptr;
std::string databasePath;
std::map<std::string, double> pagesPerSecond;
std::string templatePage;
std::string loopPage;

// A page of the kind most templates are: navigation, a form of many fields with their labels and help, a
// few objects; about 850 tags in 40 KB of text.
std::string formTemplate() {
  std::string text = "<html><head><title>Order for {{wit_username}}</title></head><body>\n<nav>";
  for (int i = 0; i < 20; i++) {
    const std::string n = std::to_string(i);
    text += "<a href=\"/cgi-bin/zdb-get.exe?WIT_template=page" + n + "\">Page " + n + "</a>\n";
  }
  text += "</nav>\n<form method=\"post\">\n";
  for (int i = 0; i < 120; i++) {
    const std::string n = std::to_string(i);
    text += "<p><label for=\"f" + n + "\">Field " + n + " for {{wit_username}}</label>\n";
    text += "<input id=\"f" + n + "\" name=\"WIT_f" + n + "\" value=\"{{wit_q}}\">\n";
    text += "{{#wit_q}}<span class=\"given\">{{wit_q}}</span>{{/wit_q}}";
    text += "{{^wit_q}}<span>empty</span>{{/wit_q}}\n";
    text += "<small>Help on field " + n + ": what it is for and what it takes.</small></p>\n";
  }
  text += "</form>\n{{#Shop::Tag}}<span class=\"tag\">{{name}}</span>\n{{/Shop::Tag}}</body></html>\n";
  return text;
}

void fill(zdb::Database& store) {
  zdb::WriteTransaction transaction(store);
  for (int i = 0; i < kListedObjects; i++) {
    std::string id = "p" + std::to_string(i);
    zdb::insertObject(store, "Shop::Product", id,
                      {{"name", "Product " + std::to_string(i)},
                       {"price", std::to_string(10 + i % 90)},
                       {"text", "A fine <thing> & more, number " + std::to_string(i)}});
  }
  for (int i = 0; i < 5; i++) {
    zdb::insertObject(store, "Shop::Tag", "t" + std::to_string(i), {{"name", "Tag " + std::to_string(i)}});
  }
  transaction.commit();
  zdb::putTemplate(
      store, "list",
      "<html><body><h1>Products for {{wit_username}}</h1><table>\n"
      "{{#Shop::Product}}<tr><td><a href=\"/cgi-bin/zdb-get.exe?WIT_template=item&WIT_oid={{oid}}\">"
      "{{name}}</a></td><td>{{price}}</td><td>{{text}}</td></tr>\n{{/Shop::Product}}"
      "</table></body></html>\n",
      true);
  zdb::putTemplate(store, "form", formTemplate(), true);
  zdb::putTemplate(store, "plain", "<html><body><h1>Products for {{wit_username}}</h1></body></html>\n",
                   true);
}

void renderPage(benchmark::State& state, const char* name, int objects) {
  std::string take = std::string(
                         "List<String> MV_templateData;MV_templateData = "
                         "Morvane::HTML_Template.getTemplate(\"") +
                     name + "\").writeAsStringList();";
  zdbData* data = zdbAllocData();
  size_t bytes = 0;
  std::string page;
  for (auto _ : state) {
    bytes = 0;
    page.clear();
    if (zdbExecZST(session, "Transaction.start();", 0, 0) != 0 ||
        zdbExecZST(session, take.c_str(), 0, 0) != 0) {
      state.SkipWithError("rendering failed");
      break;
    }
    zdbScan* scan = nullptr;
    zdbScanOpen(session, "MV_templateData", &scan, 0);
    // The first element is the status line, not page text.
    for (bool status = true; zdbScanNext(session, scan, data) == 0; status = false) {
      const char* text = zdbGetStr(data);
      bytes += std::strlen(text);
      if (!status) page += text;
    }
    zdbScanClose(session, scan);
    zdbExecZST(session, "MV_templateData = NIL;undefVar MV_templateData;", 0, 0);
    zdbExecZST(session, "Transaction.end();", 0, 0);
  }
  zdbFreeData(data);
  if (objects > 0) templatePage = page;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * std::max(objects, 1));
  state.counters["pages_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["page_bytes"] = static_cast<double>(bytes);
}

// The escaping of the template engine, character for character.
void appendEscaped(std::string& out, const unsigned char* text) {
  for (; *text; text++) {
    switch (*text) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += static_cast<char>(*text);
    }
  }
}

// The list page as a hand-written loop over the rows: a read transaction, one prepared statement, the page
// in one string.
void loopPageOnce(sqlite3* db, sqlite3_stmt* rows, std::string& page) {
  page.clear();
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  page += "<html><body><h1>Products for bench</h1><table>\n";
  while (sqlite3_step(rows) == SQLITE_ROW) {
    page += "<tr><td><a href=\"/cgi-bin/zdb-get.exe?WIT_template=item&WIT_oid=";
    appendEscaped(page, sqlite3_column_text(rows, 0));
    page += "\">";
    appendEscaped(page, sqlite3_column_text(rows, 1));
    page += "</a></td><td>";
    appendEscaped(page, sqlite3_column_text(rows, 2));
    page += "</td><td>";
    appendEscaped(page, sqlite3_column_text(rows, 3));
    page += "</td></tr>\n";
  }
  sqlite3_reset(rows);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  page += "</table></body></html>\n";
}

void BM_Loop100Objects(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_stmt* rows = nullptr;
  if (sqlite3_open_v2(databasePath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db,
                         "SELECT o.oid, n.value, p.value, t.value FROM objects o"
                         " JOIN attributes n ON n.oid = o.oid AND n.name = 'name'"
                         " JOIN attributes p ON p.oid = o.oid AND p.name = 'price'"
                         " JOIN attributes t ON t.oid = o.oid AND t.name = 'text'"
                         " WHERE o.class = 'Shop::Product' ORDER BY o.id",
                         -1, &rows, nullptr) != SQLITE_OK) {
    state.SkipWithError(sqlite3_errmsg(db));
    sqlite3_close(db);
    return;
  }
  std::string page;
  for (auto _ : state) {
    loopPageOnce(db, rows, page);
    benchmark::DoNotOptimize(page.data());
  }
  sqlite3_finalize(rows);
  sqlite3_close(db);
  loopPage = page;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kListedObjects);
  state.counters["pages_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["page_bytes"] = static_cast<double>(page.size());
}

// The statements of one get, in the order the connection server runs them.
void getPage(benchmark::State& state, const char* name) {
  const std::string quoted = std::string("\"") + name + "\"";
  const std::vector<std::string> before = {
      "Transaction.start();",
      "String wit_q;wit_q=\"shoes\";",
      "Integer Morvane_check;",
      "Morvane_check = Morvane::HTML_Template.checkIsExistTemplate(" + quoted + ");",
      "Morvane_check = Morvane::HTML_Template.getTemplate(" + quoted + ").checkConstruction();",
      "undefVar Morvane_check;",
      "List<String> MV_templateData;MV_templateData = Morvane::HTML_Template.getTemplate(" + quoted +
          ").writeAsStringList();",
  };
  const std::vector<std::string> after = {"MV_templateData = NIL;undefVar MV_templateData;",
                                          "wit_q=NIL;undefVar wit_q ;", "Transaction.end();"};
  zdbData* data = zdbAllocData();
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const std::string& statement : before) {
      if (zdbExecZST(session, statement.c_str(), 0, 0) != 0) {
        state.SkipWithError("the get failed");
        zdbFreeData(data);
        return;
      }
    }
    zdbScan* scan = nullptr;
    zdbScanOpen(session, "MV_templateData", &scan, 0);
    while (zdbScanNext(session, scan, data) == 0) bytes += std::strlen(zdbGetStr(data));
    zdbScanClose(session, scan);
    for (const std::string& statement : after) zdbExecZST(session, statement.c_str(), 0, 0);
  }
  zdbFreeData(data);
  state.counters["page_bytes"] = static_cast<double>(bytes);
}

void BM_RenderPlainPage(benchmark::State& state) { renderPage(state, "plain", 0); }
void BM_Render100Objects(benchmark::State& state) { renderPage(state, "list", kListedObjects); }
BENCHMARK(BM_RenderPlainPage)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Render100Objects)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Loop100Objects)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_GetPlainPage(benchmark::State& state) { getPage(state, "plain"); }
void BM_GetFormPage(benchmark::State& state) { getPage(state, "form"); }
BENCHMARK(BM_GetPlainPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetFormPage)->Unit(benchmark::kMicrosecond);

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
  databasePath = db.folder() + "/shop.db";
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
  const double plain = pagesPerSecond["BM_RenderPlainPage/real_time"];
  const double list = pagesPerSecond["BM_Render100Objects/real_time"];
  const double loop = pagesPerSecond["BM_Loop100Objects/real_time"];
  if (plain > 0 && list > 0) {
    std::printf("\nPages per second: plain page %.0f, page of %d objects %.0f (%.0f plain pages).\n", plain,
                kListedObjects, list, plain / list);
  }
  if (list > 0 && loop > 0) {
    std::printf(
        "Objects per second: template %.0f, plain loop %.0f; template / loop = %.2f; the same bytes: %s\n",
        list * kListedObjects, loop * kListedObjects, list / loop, templatePage == loopPage ? "yes" : "no");
  }
  return templatePage.empty() || loopPage.empty() || templatePage == loopPage ? 0 : 1;
}
