// Load time of the configuration reader, and the time to collect the numbered
// configuration lines of a section, on generated configurations.
//
//   hs_ini_bench [LINES...]
//
// For each size (default 10000 and 100000) it writes two configurations to
// the temporary folder — every line in one section, and ten lines per
// section — and prints medians of nine runs: the time to load each, the time
// to read the same file line by line with fgets (the floor), and the time to
// collect the lines of a section with "COUNT" set to the number of lines and
// to 2147483647. The loads and the floor's runs take turns, so that both meet
// the same load of a shared machine.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/MemIniFile.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string TempPath(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
#ifdef _WIN32
  if (dir == nullptr) dir = std::getenv("TEMP");
  return std::string(dir != nullptr ? dir : ".") + "\\" + name;
#else
  return std::string(dir != nullptr ? dir : "/tmp") + "/" + name;
#endif
}

// A configuration line as the default configuration writes them.
std::string Line(std::size_t i) {
  return std::to_string(i) + "=INI,C:\\KORVANI\\bin\\file" + std::to_string(i % 97) +
         ".ini,Server,Hostname,0,\"\",0\r\n";
}

// `lines` numbered lines, `perSection` in each section, "COUNT" of each
// section set to `count` (empty: the number of its lines).
std::string MakeConfig(std::size_t lines, std::size_t perSection, const std::string& count) {
  std::string text = "[SYSTEM]\r\nVer=100\r\n";
  for (std::size_t i = 0; i < lines; ++i) {
    if (i % perSection == 0) {
      text += "[SECTION" + std::to_string(i / perSection) + "]\r\nCOUNT=" +
              (count.empty() ? std::to_string(perSection) : count) + "\r\n";
    }
    text += Line(i % perSection);
  }
  return text;
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

constexpr int kRuns = 9;

template <typename Step>
double Seconds(Step step) {
  Clock::time_point start = Clock::now();
  step();
  return SecondsSince(start);
}

double Median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

template <typename Step>
double MedianSeconds(Step step) {
  std::vector<double> times;
  for (int run = 0; run < kRuns; ++run) times.push_back(Seconds(step));
  return Median(times);
}

struct Medians {
  double floor;
  double step;
};

// The runs of `floor` and `step` take turns.
template <typename Floor, typename Step>
Medians MedianSecondsInTurn(Floor floor, Step step) {
  std::vector<double> floorTimes;
  std::vector<double> stepTimes;
  for (int run = 0; run < kRuns; ++run) {
    floorTimes.push_back(Seconds(floor));
    stepTimes.push_back(Seconds(step));
  }
  return Medians{Median(floorTimes), Median(stepTimes)};
}

// The floor: the file read line by line into a 4096-byte buffer.
void ReadLines(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return;
  char line[4096];
  volatile std::size_t lines = 0;
  while (std::fgets(line, sizeof line, file) != nullptr) lines = lines + 1;
  std::fclose(file);
}

// Collects the lines of SECTION0 as the section loader does.
std::size_t Collect(const CMemIniFile& ini) {
  const char* count = ini.GetString("SECTION0", "COUNT");
  const int n = std::atoi(count != nullptr ? count : "");
  return ini.GetNumberedValues("SECTION0", n).size();
}

void Measure(std::size_t lines, std::size_t perSection, const char* shape) {
  const std::string path = TempPath("hs_ini_bench.ini");
  for (const std::string& count : {std::string(), std::string("2147483647")}) {
    WriteFile(path, MakeConfig(lines, perSection, count));
    const Medians medians = MedianSecondsInTurn([&] { ReadLines(path); },
                                                [&] {
                                                  CMemIniFile ini;
                                                  ini.Load(path.c_str());
                                                });
    const double floor = medians.floor;
    const double load = medians.step;
    CMemIniFile ini;
    ini.Load(path.c_str());
    std::size_t found = 0;
    const double collect = MedianSeconds([&] { found = Collect(ini); });
    std::printf("%7zu lines, %-15s COUNT=%-10s load %.4f s, line by line %.4f s (%.1fx), collect %zu lines %.4f s\n",
                lines, shape, count.empty() ? "lines" : count.c_str(), load, floor, load / floor, found,
                collect);
  }
  std::remove(path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoul(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {10000, 100000};
  for (std::size_t lines : sizes) {
    Measure(lines, lines, "one section");
    Measure(lines, 10, "10 per section");
  }
  return 0;
}
