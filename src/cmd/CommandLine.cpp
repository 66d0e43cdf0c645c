#include "cmd/CommandLine.h"

#include "support/Mbcs.h"
#include "support/ServerNameRule.h"

namespace cmd {

namespace {

struct VerbWord {
  const char* word;
  Verb verb;
};
const VerbWord kVerbs[] = {{"plan", Verb::kPlan}, {"audit", Verb::kAudit}, {"run", Verb::kRun},
                           {"undo", Verb::kUndo}, {"list", Verb::kList}, {"report", Verb::kReport}};

const char* const kHelpWords[] = {"--help", "-h", "/?", "-?"};
constexpr char kVersionWord[] = "--version";
constexpr char kRestartWord[] = "--restart";

// Options that switch something on, and for which command.
struct FlagOption {
  const char* word;
  bool Invocation::*target;
  Verb verb;
};
const FlagOption kFlagOptions[] = {{kRestartWord, &Invocation::restart, Verb::kRun},
                                   {"--plan", &Invocation::planOnly, Verb::kUndo},
                                   {"--force", &Invocation::force, Verb::kUndo}};
constexpr char kEndOfOptions[] = "--";

// Options that take a file, where it goes, and for which command (kNone: any
// that takes it; Finish says which do not).
struct FileOption {
  const char* word;
  std::string Invocation::*target;
  Verb verb;
};
const FileOption kFileOptions[] = {{"--config", &Invocation::configPath, Verb::kNone},
                                   {"--csv", &Invocation::csvPath, Verb::kNone},
                                   {"--expect", &Invocation::expectPath, Verb::kReport},
                                   {"--html", &Invocation::htmlPath, Verb::kReport}};

bool IsOneOf(const std::string& arg, const char* const* words, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (arg == words[i]) return true;
  }
  return false;
}

bool LooksLikeOption(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

Invocation Bad(const std::string& problem) {
  Invocation invocation;
  invocation.action = Invocation::kBad;
  invocation.problem = problem;
  return invocation;
}

Verb VerbOf(const std::string& word) {
  for (const VerbWord& v : kVerbs) {
    if (mbcs::ToLower(word) == v.word) return v.verb;
  }
  return Verb::kNone;
}

// Walks the arguments once; the checks that need all of them come after.
class Parser {
 public:
  explicit Parser(const std::vector<std::string>& args) : m_args(args) {}

  Invocation Parse() {
    if (m_args.empty()) return Invocation();
    for (const std::string& arg : m_args) {
      if (IsOneOf(arg, kHelpWords, sizeof kHelpWords / sizeof kHelpWords[0])) return Only(Invocation::kHelp);
    }
    for (std::size_t i = 0; i < m_args.size(); ++i) {
      if (!Take(i)) return m_result;
    }
    return Finish();
  }

 private:
  Invocation Only(Invocation::Action action) {
    Invocation invocation;
    invocation.action = action;
    return invocation;
  }

  // One argument (and the file of an option); false after a problem.
  bool Take(std::size_t& i) {
    const std::string& arg = m_args[i];
    if (!m_optionsEnded && arg == kEndOfOptions) {
      m_optionsEnded = true;
      return true;
    }
    if (m_optionsEnded || !LooksLikeOption(arg)) return TakeWord(arg);
    if (arg == kVersionWord) {
      m_version = true;
      return true;
    }
    for (const FlagOption& flag : kFlagOptions) {
      if (arg != flag.word) continue;
      m_result.*flag.target = true;
      return true;
    }
    for (const FileOption& option : kFileOptions) {
      const std::string word = option.word;
      if (arg == word) {
        if (i + 1 == m_args.size()) return Fail(word + " needs a file name");
        return SetFile(option, m_args[++i]);
      }
      if (arg.compare(0, word.size() + 1, word + "=") == 0) return SetFile(option, arg.substr(word.size() + 1));
    }
    return Fail("unknown option \"" + arg + "\"");
  }

  bool SetFile(const FileOption& option, const std::string& file) {
    std::string& target = m_result.*option.target;
    if (file.empty()) return Fail(std::string(option.word) + " needs a file name");
    if (!target.empty()) return Fail(std::string(option.word) + " is given twice");
    target = file;
    return true;
  }

  // The command's word first, then its name.
  bool TakeWord(const std::string& word) {
    if (m_result.verb == Verb::kNone) {
      m_result.verb = VerbOf(word);
      if (m_result.verb == Verb::kNone) return Fail("unknown command \"" + word + "\"");
      return true;
    }
    if (m_hasName) return Fail("unexpected argument \"" + word + "\"");
    m_result.name = word;
    m_hasName = true;
    return true;
  }

  Invocation Finish() {
    if (m_version) return m_result.verb == Verb::kNone ? Only(Invocation::kVersion) : Bad("--version takes no command");
    if (m_result.verb == Verb::kNone) return Bad("no command given");
    const std::string verb = VerbName(m_result.verb);
    for (const FlagOption& flag : kFlagOptions) {
      if (m_result.*flag.target && m_result.verb != flag.verb) {
        return Bad(std::string(flag.word) + " goes only with " + VerbName(flag.verb));
      }
    }
    for (const FileOption& option : kFileOptions) {
      if (option.verb != Verb::kNone && !(m_result.*option.target).empty() && m_result.verb != option.verb) {
        return Bad(std::string(option.word) + " goes only with " + VerbName(option.verb));
      }
    }
    if (m_result.verb == Verb::kList && m_hasName) return Bad("list takes no name");
    if (m_result.verb == Verb::kList && !m_result.csvPath.empty()) return Bad("--csv does not go with list");
    if (m_result.verb == Verb::kReport && !m_hasName) return Bad("report needs the folder of the records");
    if (m_result.verb == Verb::kUndo || m_result.verb == Verb::kList || m_result.verb == Verb::kReport) {
      if (!m_result.configPath.empty()) return Bad("--config does not go with " + verb);
      m_result.action = Invocation::kCommand;
      return m_result;
    }
    if (!m_hasName) return Bad(verb + " needs " + (m_result.verb == Verb::kAudit ? "the name to look for" : "the new server name"));
    const std::string problem = NameProblem(m_result.name);
    if (!problem.empty()) return Bad(problem);
    m_result.action = Invocation::kCommand;
    return m_result;
  }

  bool Fail(const std::string& problem) {
    m_result = Bad(problem);
    return false;
  }

  const std::vector<std::string>& m_args;
  Invocation m_result;
  bool m_optionsEnded = false;
  bool m_hasName = false;
  bool m_version = false;
};

}  // namespace

Invocation ParseCommandLine(const std::vector<std::string>& args) { return Parser(args).Parse(); }

const char* VerbName(Verb verb) {
  for (const VerbWord& v : kVerbs) {
    if (v.verb == verb) return v.word;
  }
  return "";
}

std::string NameProblem(const std::string& name) {
  const ServerNameCheck check = CheckServerName(name);
  switch (check.verdict) {
    case ServerNameCheck::kEmpty:
      return "the server name is empty";
    case ServerNameCheck::kRefusedChar:
      return "the server name has a character that cannot be used at position " + std::to_string(check.position) +
             ";\r\nallowed are letters, digits and " + std::string(kServerNameChars + kServerNameLettersAndDigits);
    case ServerNameCheck::kTooLong:
      return "the server name is " + std::to_string(check.length) + " characters long; at most " +
             std::to_string(kMaxServerNameChars) + " are allowed";
    default:
      return std::string();
  }
}

}  // namespace cmd
