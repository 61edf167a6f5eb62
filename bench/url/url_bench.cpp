// URL parser speed: (a) every WPT input, (b) typical RMM and session URLs.
// Each set is also run through a baseline (copying the same strings into
// std::string) in the same process, and the closing lines give parse time per
// URL against that baseline; absolute times on a shared machine mean little.
// allocs/URL counts heap allocations per parse (the href itself is one).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "alloc_count.hpp"
#include "url/url.hpp"
#include "usv_json.hpp"

namespace {

struct Case {
  std::string input;
  int base = -1;  // index into the set's bases, or -1
};

struct UrlSet {
  std::vector<Case> cases;
  std::vector<url::Url> bases;
};

UrlSet load_wpt() {
  UrlSet set;
  std::ifstream file(std::string(QX_WPT_URL_DIR) + "/urltestdata.json", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  const auto data = nlohmann::json::parse(url::tools::replace_lone_surrogates(text.str()), nullptr, false);
  if (!data.is_array()) {
    std::fprintf(stderr, "url_bench: cannot read urltestdata.json in %s\n", QX_WPT_URL_DIR);
    std::exit(1);
  }
  std::map<std::string, int> base_index;
  for (const auto& c : data) {
    if (!c.is_object()) continue;
    Case one{c["input"].get<std::string>(), -1};
    if (c["base"].is_string()) {
      const std::string base = c["base"].get<std::string>();
      auto [it, inserted] = base_index.try_emplace(base, static_cast<int>(set.bases.size()));
      if (inserted) set.bases.push_back(*url::parse(base));
      one.base = it->second;
    }
    set.cases.push_back(std::move(one));
  }
  return set;
}

UrlSet session_urls() {
  UrlSet set;
  for (const char* u : {
           "https://rmm.example.com/dashboard",
           "https://rmm.example.com:8443/dashboard",
           "https://RMM.Example.COM/Dashboard/",
           "https://rmm.example.com",
           "https://rmm.example.com/login?next=%2Fdashboard",
           "https://rmm.example.com/dashboard#machines",
           "https://rmm.example.com/rd/session?machine=5f3c2a&view=full",
           "https://eu1.rmm-provider.net/remote/desktop/7d1e9c1a-3b7f-4d2c-9a54-0e6f1b2c3d4e"
           "?token=eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiI0MiJ9.c2lnbmF0dXJl&quality=high",
           "https://portal.example.com/rd?machine=WS-0042&label=rd-ws-0042&title=Remote%20Desktop",
           "https://tenant-42.rmm.example.co.uk/machines?sort=name&page=3#top",
           "https://rmm.example.com/api/v2/machines/9f8e7d6c/screenshot.png?ts=1700000000",
           "https://support.example.org/tickets/12345/attachments?download=1",
           "https://rmm.example.com/rd/../rd/./session/",
           "https://user:secret@rmm.internal.example:9443/admin",
           "https://xn--mnchen-3ya.example.de/rd/session",
           "http://10.0.0.12:8080/agent/status",
           "http://localhost:3000/dashboard",
           "https://[2001:db8::1]:8443/session/42",
           "wss://relay.example.com:443/ws/session/abc123",
           "https://rmm.example.com/rd/session?id=42&title=Caf%C3%A9 Server",
       }) {
    set.cases.push_back({u, -1});
  }
  return set;
}

const UrlSet& wpt() {
  static const UrlSet set = load_wpt();
  return set;
}
const UrlSet& sessions() {
  static const UrlSet set = session_urls();
  return set;
}

void report_per_url(benchmark::State& state, std::size_t urls, std::size_t allocations) {
  const auto parsed = static_cast<double>(state.iterations()) * static_cast<double>(urls);
  state.SetItemsProcessed(static_cast<std::int64_t>(parsed));
  state.counters["ns/URL"] =
      benchmark::Counter(static_cast<double>(urls), benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
  state.counters["allocs/URL"] = static_cast<double>(allocations) / parsed;
}

void parse_all(benchmark::State& state, const UrlSet& set) {
  const std::size_t before = url_bench::allocation_count();
  for (auto _ : state) {
    for (const Case& c : set.cases) {
      auto result = url::parse(c.input, c.base >= 0 ? &set.bases[static_cast<std::size_t>(c.base)] : nullptr);
      benchmark::DoNotOptimize(result);
    }
  }
  report_per_url(state, set.cases.size(), url_bench::allocation_count() - before);
}

// Baseline: what it costs to put the same bytes into a fresh std::string.
void copy_all(benchmark::State& state, const UrlSet& set) {
  const std::size_t before = url_bench::allocation_count();
  for (auto _ : state) {
    for (const Case& c : set.cases) {
      std::string copy(c.input);
      benchmark::DoNotOptimize(copy);
    }
  }
  report_per_url(state, set.cases.size(), url_bench::allocation_count() - before);
}

void BM_WptParse(benchmark::State& state) { parse_all(state, wpt()); }
void BM_WptCopyBaseline(benchmark::State& state) { copy_all(state, wpt()); }
void BM_SessionParse(benchmark::State& state) { parse_all(state, sessions()); }
void BM_SessionCopyBaseline(benchmark::State& state) { copy_all(state, sessions()); }

BENCHMARK(BM_WptParse);
BENCHMARK(BM_WptCopyBaseline);
BENCHMARK(BM_SessionParse);
BENCHMARK(BM_SessionCopyBaseline);

// Console output plus closing lines with parse time against the baseline.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const auto it = run.counters.find("ns/URL");
      // The counter holds seconds per URL once the run is finished.
      if (it != run.counters.end()) ns_per_url_[run.benchmark_name()] = it->second.value * 1e9;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    ratio("WPT inputs", "BM_WptParse", "BM_WptCopyBaseline");
    ratio("session URLs", "BM_SessionParse", "BM_SessionCopyBaseline");
  }

 private:
  void ratio(const char* label, const std::string& parse, const std::string& copy) {
    const auto p = ns_per_url_.find(parse);
    const auto c = ns_per_url_.find(copy);
    if (p == ns_per_url_.end() || c == ns_per_url_.end()) return;
    std::printf("%s: parse %.1f ns/URL, copy baseline %.1f ns/URL, ratio %.1f\n", label, p->second, c->second,
                p->second / c->second);
  }
  std::map<std::string, double> ns_per_url_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("WPT inputs: %zu, session URLs: %zu\n", wpt().cases.size(), sessions().cases.size());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
