/*
 * Turns the argument list into one Invocation: a command ready to run, a request for help or
 * version, or the first problem found. Parser::Take sorts the arguments into words, flags and
 * options with values, and only records what it sees. Finish then checks the combination, because
 * an option may stand before the command it belongs to. The option tables serve both steps: a
 * member pointer tells Take where to store, and a verb tells Finish which command may have it.
 * NameProblem is also open to other callers, so that a name is judged by the same rule everywhere
 * it is used.
 */
#include "cmd/CommandLine.h"

#include <algorithm>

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
constexpr char kLanguageWord[] = "--lang";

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

bool IsHelpWord(const std::string& arg) {
  for (const char* word : kHelpWords) {
    if (arg == word) return true;
  }
  return false;
}

// A lone "-" counts as a word, and so does "/?". The problem that TakeWord may record for "/?" is
// dropped, because Parse looks for help first.
bool LooksLikeOption(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

Message Problem(Msg id, const Args& args = {}) { return {id, args}; }

Verb VerbOf(const std::string& word) {
  for (const VerbWord& v : kVerbs) {
    // Commands match in any letter case ("RUN" is run), whereas options are compared exactly.
    if (mbcs::ToLower(word) == v.word) return v.verb;
  }
  return Verb::kNone;
}

// Walks the arguments once, keeping the first problem (help and --lang count
// wherever they stand); the checks that need all of them come after.
class Parser {
 public:
  explicit Parser(const std::vector<std::string>& args) : m_args(args) {}

  Invocation Parse() {
    // The default action is kUsage, so no arguments at all means the usage text.
    if (m_args.empty()) return Invocation();
    // Take gets the index by reference and moves it on when an option's value is the next
    // argument.
    for (std::size_t i = 0; i < m_args.size(); ++i) Take(i);
    const bool help = std::any_of(m_args.begin(), m_args.end(), &IsHelpWord);
    // Help is tested before m_problem, so it is shown even when other arguments are wrong.
    if (help) return Only(Invocation::kHelp);
    if (m_problem) return Bad(*m_problem);
    return Finish();
  }

 private:
  Invocation Only(Invocation::Action action) const {
    Invocation invocation;
    invocation.action = action;
    // The language is the one thing carried over, so that help and problem texts follow --lang
    // while half-filled fields stay behind.
    invocation.language = m_result.language;
    return invocation;
  }

  Invocation Bad(const Message& problem) const {
    Invocation invocation = Only(Invocation::kBad);
    invocation.problem = problem;
    return invocation;
  }

  // One argument (and the value of an option).
  void Take(std::size_t& i) {
    const std::string& arg = m_args[i];
    // Only the first "--" ends the options; a second one is taken as a word.
    if (!m_optionsEnded && arg == kEndOfOptions) {
      m_optionsEnded = true;
      return;
    }
    if (m_optionsEnded || !LooksLikeOption(arg)) return TakeWord(arg);
    // Skipped so that it isn't reported as an unknown option; Parse searches for it separately.
    if (IsHelpWord(arg)) return;
    if (arg == kVersionWord) {
      m_version = true;
      return;
    }
    for (const FlagOption& flag : kFlagOptions) {
      if (arg == flag.word) {
        // Whether the flag suits the command can't be told yet, as the command may still follow.
        m_result.*flag.target = true;
        return;
      }
    }
    for (const FileOption& option : kFileOptions) {
      if (TakeValue(i, option.word, m_result.*option.target)) return;
    }
    if (TakeValue(i, kLanguageWord, m_languageWord)) return SetLanguage();
    Fail(Problem(Msg::kUnknownOption, {{"argument", arg}}));
  }

  // When m_args[i] is `word` with its value (after it, or after '='): sets
  // `target`, and true.
  bool TakeValue(std::size_t& i, const std::string& word, std::string& target) {
    const std::string& arg = m_args[i];
    std::string value;
    if (arg == word) {
      // The next argument is the value whatever it begins with. When there is none, the value
      // stays empty and is reported below.
      if (i + 1 < m_args.size()) value = m_args[++i];
    } else if (arg.compare(0, word.size() + 1, word + "=") == 0) {
      value = arg.substr(word.size() + 1);
    } else {
      return false;
    }
    // A filled target is the sign that the option was given before; the first value is kept.
    if (!target.empty()) {
      Fail(Problem(Msg::kOptionGivenTwice, {{"option", word}}));
    } else if (value.empty() && word != kLanguageWord) {
      Fail(Problem(Msg::kOptionNeedsFile, {{"option", word}}));
    }
    if (target.empty()) target = value;
    // True means that the option was recognised, even if a problem was recorded, so that Take
    // stops looking.
    return true;
  }

  void SetLanguage() {
    m_result.language = LanguageNamed(m_languageWord);
    if (!m_result.language) Fail(Problem(Msg::kLanguageUnknown, {{"argument", m_languageWord}}));
  }

  // The command's word first, then its name.
  void TakeWord(const std::string& word) {
    if (m_result.verb == Verb::kNone) {
      m_result.verb = VerbOf(word);
      // The verb stays kNone, so the next word is tried as the command too. A further failure
      // changes nothing, because Fail keeps the first problem.
      if (m_result.verb == Verb::kNone) Fail(Problem(Msg::kUnknownCommand, {{"argument", word}}));
      return;
    }
    if (m_hasName) return Fail(Problem(Msg::kUnexpectedArgument, {{"argument", word}}));
    m_result.name = word;
    // A flag of its own, because an empty argument also counts as a name given and must reach
    // NameProblem.
    m_hasName = true;
  }

  Invocation Finish() {
    // Comes before the test for a missing command, since --version is right only without one.
    if (m_version) {
      return m_result.verb == Verb::kNone ? Only(Invocation::kVersion) : Bad(Problem(Msg::kVersionTakesNoCommand));
    }
    if (m_result.verb == Verb::kNone) return Bad(Problem(Msg::kNoCommand));
    const Arg command = {"command", VerbName(m_result.verb)};
    for (const FlagOption& flag : kFlagOptions) {
      // For example, "--restart undo" ends here with a message that --restart goes only with run.
      if (m_result.*flag.target && m_result.verb != flag.verb) {
        return Bad(Problem(Msg::kOptionOnlyWith, {{"option", flag.word}, {"command", VerbName(flag.verb)}}));
      }
    }
    for (const FileOption& option : kFileOptions) {
      // Options marked kNone pass; the commands that refuse --config or --csv are handled one by
      // one below.
      if (option.verb != Verb::kNone && !(m_result.*option.target).empty() && m_result.verb != option.verb) {
        return Bad(Problem(Msg::kOptionOnlyWith, {{"option", option.word}, {"command", VerbName(option.verb)}}));
      }
    }
    if (m_result.verb == Verb::kList && m_hasName) return Bad(Problem(Msg::kListTakesNoName));
    if (m_result.verb == Verb::kList && !m_result.csvPath.empty()) return Bad(Problem(Msg::kCsvNotWithList));
    if (m_result.verb == Verb::kReport && !m_hasName) return Bad(Problem(Msg::kReportNeedsFolder));
    // These three leave before the name check: list has no name, and for undo and report it is a
    // folder. An empty name is allowed for undo.
    if (m_result.verb == Verb::kUndo || m_result.verb == Verb::kList || m_result.verb == Verb::kReport) {
      if (!m_result.configPath.empty()) return Bad(Problem(Msg::kConfigNotWith, {command}));
      m_result.action = Invocation::kCommand;
      return m_result;
    }
    // Only plan, audit and run get this far, and each needs a server name.
    if (!m_hasName) {
      return Bad(Problem(m_result.verb == Verb::kAudit ? Msg::kNeedsNameToFind : Msg::kNeedsNewName, {command}));
    }
    if (const std::optional<Message> problem = NameProblem(m_result.name)) return Bad(*problem);
    m_result.action = Invocation::kCommand;
    return m_result;
  }

  // Keeps the first problem.
  void Fail(const Message& problem) {
    if (!m_problem) m_problem = problem;
  }

  // Refers to the caller's vector, so a Parser must not outlive the call that made it.
  const std::vector<std::string>& m_args;
  Invocation m_result;
  std::string m_languageWord;
  std::optional<Message> m_problem;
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

std::optional<Message> NameProblem(const std::string& name) {
  const ServerNameCheck check = CheckServerName(name);
  switch (check.verdict) {
    case ServerNameCheck::kEmpty:
      return Problem(Msg::kNameEmpty);
    case ServerNameCheck::kRefusedChar:
      return Problem(Msg::kNameRefusedChar, {{"position", std::to_string(check.position)},
                                             {"allowed", kServerNameChars + kServerNameLettersAndDigits}});
    case ServerNameCheck::kTooLong:
      return Problem(Msg::kNameTooLong,
                     {{"length", std::to_string(check.length)}, {"max", std::to_string(kMaxServerNameChars)}});
    // Any other verdict passes as a good name, so a new kind of refusal needs its own case above.
    default:
      return std::nullopt;
  }
}

}  // namespace cmd
