// Regular expressions: syntax, leftmost-first backtracking, the group slots of RegexpMatch, the patterns the
// system matches its lines with, long subjects, the budget of a match, and the faults that end the process.
#include "lib/Regexp.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "lib/Exception.h"
#include "lib/RegexpCompiler.h"
#include "lib/RegexpMatcher.h"
#include "lib/RegexpProgram.h"

namespace {

// The ten slots of a match, or nothing when there is none.
std::vector<std::string> slotsOf(const char* pattern, const char* subject) {
  Regexp regexp(pattern);
  std::unique_ptr<RegexpMatch> match = regexp.match(subject);
  if (match == nullptr) return {};
  std::vector<std::string> slots;
  for (int i = 0; i < RegexpMatch::Slots; i++) {
    EXPECT_NE(match->get(i), nullptr);
    slots.push_back(match->get(i));
  }
  return slots;
}

// The slots expected: the given texts first, empty ones after them.
std::vector<std::string> slots(std::vector<std::string> texts) {
  texts.resize(RegexpMatch::Slots);
  return texts;
}

// Group 0 of the leftmost match as offsets, or {-1, -1}.
std::pair<long, long> wholeMatch(const char* pattern, const char* subject) {
  std::unique_ptr<RegexpProgram> program = compileRegexp(pattern);
  RegexpCaptures captures;
  if (!runRegexp(program.get(), subject, &captures)) return {-1, -1};
  return {captures.starts[0] - subject, captures.ends[0] - subject};
}

TEST(RegexpTest, EnvironmentLineKeepsInnerBlanksOfTheValue) {
  EXPECT_EQ(
      slotsOf("^[ \t]*([a-zA-Z]+)[ \t]*=[ \t]*(.*[^ \t\n])[ \t\n]*$", "  \thomepage \t=  my home page \t \n"),
      slots({"homepage", "my home page"}));
  // An empty value does not match.
  EXPECT_TRUE(slotsOf("^[ \t]*([a-zA-Z]+)[ \t]*=[ \t]*(.*[^ \t\n])[ \t\n]*$", "homepage = \t\n").empty());
}

TEST(RegexpTest, BlankLinePattern) {
  for (const char* line : {"", " ", " \t \t"}) {
    EXPECT_EQ(slotsOf("^[ \t]*$", line), slots({})) << "[" << line << "]";
  }
  // "$" is the end of the subject only: a newline is an ordinary character, even the last one.
  for (const char* line : {"x", " x ", " \t\n", "\n"}) {
    EXPECT_TRUE(slotsOf("^[ \t]*$", line).empty()) << "[" << line << "]";
  }
  EXPECT_EQ(slotsOf("^[ \t\n]*$", " \t\n"), slots({}));
}

TEST(RegexpTest, CopyingStopsAtTheFirstGroupThatRecordedNothing) {
  Regexp regexp("(a)|(b)");
  std::unique_ptr<RegexpMatch> match = regexp.match("b");
  ASSERT_NE(match, nullptr);
  EXPECT_STREQ(match->get(0), "");
  EXPECT_STREQ(match->get(1), "");  // group 2 matched "b" but follows a group that took no part

  EXPECT_EQ(slotsOf("(a)|(b)", "a"), slots({"a"}));
  EXPECT_EQ(slotsOf("(x)(y)?(z)", "xz"), slots({"x"}));
}

TEST(RegexpTest, GroupInARepetitionReportsItsLastPass) {
  std::unique_ptr<RegexpProgram> program = compileRegexp("(ab)*");
  const char* subject = "ababab";
  RegexpCaptures captures;
  ASSERT_TRUE(runRegexp(program.get(), subject, &captures));
  EXPECT_EQ(captures.starts[1] - subject, 4);
  EXPECT_EQ(captures.ends[1] - subject, 6);
  EXPECT_EQ(slotsOf("(ab)*", subject), slots({"ab"}));
  EXPECT_EQ(slotsOf("^(a|b)+$", "aab"), slots({"b"}));
  EXPECT_EQ(slotsOf("((a)|b)+", "ab"), slots({"b", "a"}));  // group 2 keeps the pass in which it took part
}

TEST(RegexpTest, SlotRules) {
  // Nine groups fill slots 0 to 8; slot 9 is never filled.
  Regexp nine("(a)(b)(c)(d)(e)(f)(g)(h)(i)");
  std::unique_ptr<RegexpMatch> match = nine.match("abcdefghi");
  ASSERT_NE(match, nullptr);
  EXPECT_STREQ(match->get(0), "a");
  EXPECT_STREQ(match->get(8), "i");
  EXPECT_STREQ(match->get(9), "");
  // Indexes outside 0 to 9 give an empty text too.
  EXPECT_STREQ(match->get(-1), "");
  EXPECT_STREQ(match->get(10), "");

  // An empty group leaves its slot empty and copying goes on after it.
  EXPECT_EQ(slotsOf("(a*)(b)", "b"), slots({"", "b"}));
  // Short and long group texts alike.
  for (int length : {1, 94, 95, 96, 97, 300}) {
    std::string value(length, 'v');
    EXPECT_EQ(slotsOf("^(.*)=(.*)$", ("k=" + value).c_str()), slots({"k", value})) << length;
  }
  // A match without groups has only empty slots.
  EXPECT_EQ(slotsOf("abc", "xabcx"), slots({}));
  // Group texts belong to the match and outlive the subject.
  std::unique_ptr<RegexpMatch> kept;
  {
    std::string subject = "USER alice secret word";
    kept = Regexp("^USER[ \t]+([^ \t]+)[ \t]+([^ \t].*)$").match(subject.c_str());
  }
  ASSERT_NE(kept, nullptr);
  EXPECT_STREQ(kept->get(0), "alice");
  EXPECT_STREQ(kept->get(1), "secret word");
}

TEST(RegexpTest, MatchesAStringLikeItsText) {
  Regexp regexp("^LGIN[ \t]+([^ \t]+)$");
  String line("LGIN public");
  std::unique_ptr<RegexpMatch> match = regexp.match(line);
  ASSERT_NE(match, nullptr);
  EXPECT_STREQ(match->get(0), "public");
  EXPECT_EQ(regexp.match(String("LGIN a b")), nullptr);
  EXPECT_STREQ(regexp.pattern().text(), "^LGIN[ \t]+([^ \t]+)$");
}

struct MatchCase {
  const char* pattern;
  const char* subject;
  bool matches;
  std::vector<std::string> groups;
};

void expectCases(const std::vector<MatchCase>& cases) {
  for (const MatchCase& c : cases) {
    std::vector<std::string> got = slotsOf(c.pattern, c.subject);
    if (!c.matches) {
      EXPECT_TRUE(got.empty()) << c.pattern << " on [" << c.subject << "]";
    } else {
      EXPECT_EQ(got, slots(c.groups)) << c.pattern << " on [" << c.subject << "]";
    }
  }
}

TEST(RegexpTest, TheSystemsOwnPatterns) {
  const char* user = "^USER[ \t]+([^ \t]+)[ \t]+([^ \t].*)$";
  const char* svar = "^SVAR[ \t]+([^ \t].*)$";
  expectCases({
      {user, "USER alice  my password ", true, {"alice", "my password "}},
      {user, "USER\t-\t-", true, {"-", "-"}},
      {user, "USER alice", false, {}},
      {user, "USER alice ", false, {}},
      {user, "user alice x", false, {}},
      {user, " USER alice x", false, {}},
      {svar, "SVAR serverUrl", true, {"serverUrl"}},
      {"^SVAR[ \t]+([^ \t]+)[ \t]+([^ \t].*)$",
       "SVAR clientName host.example",
       true,
       {"clientName", "host.example"}},
      {"^LGIN[ \t]*$", "LGIN \t", true, {}},
      {"^LGIN[ \t]*$", "LGINX", false, {}},
      {"^LGOT[ \t]*$", "LGOT", true, {}},
      {"^(.+::.+)::.+$", "Morvane::HTML_Template::42", true, {"Morvane::HTML_Template"}},
      {"^(.+::.+)::.+$", "a::b::c::d", true, {"a::b::c"}},
      {"^(.+::.+)::.+$", "a::b", false, {}},
      {"^(.*)MV_SES_ID_host=([0-9]+)", "x=1; MV_SES_ID_host=4711; y=2", true, {"x=1; ", "4711"}},
      {"^(.*)MV_SES_ID_host=([0-9]+)", "MV_SES_ID_other=4711", false, {}},
      {"^(.+)=(.*)$", "a=b=c", true, {"a=b", "c"}},
      {"^(.+)=(.*)$", "==5", true, {"=", "5"}},
      {"^(.+)=(.*)$", "=5", false, {}},
      {"^(.+)=(.*)$", "name=", true, {"name", ""}},
      {"^abort:([a-z]+),([a-z]+)(.*)",
       "abort:stop,commit,/next.html",
       true,
       {"stop", "commit", ",/next.html"}},
      {"^,(.*)", ",/next.html", true, {"/next.html"}},
  });
}

TEST(RegexpTest, LeftmostFirstNotLongest) {
  expectCases({
      {"(a|ab)(c|bcd)", "abcd", true, {"a", "bcd"}},
      {"(ab|a)(c|bcd)", "abcd", true, {"ab", "c"}},
      {"x(a*)(a*)", "xaaa", true, {"aaa", ""}},
      {"(a*)b", "aaab", true, {"aaa"}},
      {"(a+)(a+)", "aaaa", true, {"aaa", "a"}},
      {"(a?)(a?)a", "aa", true, {"a", ""}},
      {"(.*)-(.*)", "a-b-c", true, {"a-b", "c"}},
      {"([a-z]*)([0-9]*)x", "ab12x", true, {"ab", "12"}},
      {"(b+)", "abbbcbb", true, {"bbb"}},  // the first position that matches, not the longest match
  });
  EXPECT_EQ(wholeMatch("b+", "abbbcbb"), std::make_pair(1L, 4L));
  EXPECT_EQ(wholeMatch("x*", "abc"), std::make_pair(0L, 0L));
  EXPECT_EQ(wholeMatch("c$", "abcabc"), std::make_pair(5L, 6L));
  EXPECT_EQ(wholeMatch("$", "abc"), std::make_pair(3L, 3L));
  EXPECT_EQ(wholeMatch("", "abc"), std::make_pair(0L, 0L));
}

TEST(RegexpTest, Syntax) {
  expectCases({
      // Alternatives, empty ones included.
      {"cat|dog", "hotdog", true, {}},
      {"^(|x)y", "y", true, {""}},
      {"a||b", "c", true, {}},
      // A repetition applies to the last character of a literal run only.
      {"^(ab*)$", "abbb", true, {"abbb"}},
      {"^ab*$", "abab", false, {}},
      {"^(ab)+$", "abab", true, {"ab"}},
      {"^colou?r$", "color", true, {}},
      {"^a.c$", "a\nc", true, {}},
      {"^a.c$", "ac", false, {}},
      // "^" and "$" are anchors wherever they stand, and only at the ends of the whole subject.
      {"a^b", "a^b", false, {}},
      {"a$b", "a$b", false, {}},
      {"^b", "a\nb", false, {}},
      {"a$", "a\nb", false, {}},
      {"(^a|b$)", "cab", true, {"b"}},
      // A backslash makes any character itself.
      {"^\\(a\\)\\*\\\\$", "(a)*\\", true, {}},
      {"^a\\.b$", "axb", false, {}},
      {"^\\n$", "n", true, {}},
      {"^\\a*$", "aaa", true, {}},
      // Nested groups are numbered by their opening parenthesis.
      {"((a)(b(c)))", "abc", true, {"abc", "a", "bc", "c"}},
      {"^()$", "", true, {""}},
      // Characters that have no meaning here are themselves.
      {"^a{2}$", "a{2}", true, {}},
      {"^]$", "]", true, {}},
      {"^-}$", "-}", true, {}},
  });
}

TEST(RegexpTest, BracketExpressions) {
  expectCases({
      {"^[abc]+$", "cab", true, {}},
      {"^[a-c]+$", "abcd", false, {}},
      {"^[^a-c]+$", "xyz\n", true, {}},
      {"^[^a-c]$", "", false, {}},  // a negated set never matches the end of the subject
      {"^[]a]+$", "]a]", true, {}},
      {"^[^]a]$", "]", false, {}},
      {"^[^]a]$", "b", true, {}},
      {"^[-a]+$", "-a-", true, {}},
      {"^[a-]+$", "-a-", true, {}},
      {"^[^-a]$", "-", false, {}},
      {"^[\\n]+$", "\\n\\", true, {}},  // a backslash is itself inside brackets
      {"^[.*+?]+$", ".*+?", true, {}},
      {"^[a-a]$", "a", true, {}},
      {"^[b-a]$", "b", true, {}},  // a range ending one below its start adds nothing
      {"^[b-a]$", "a", false, {}},
      {"^[0-9A-Fa-f]+$", "09afAF", true, {}},
      {"^[a-c-e]+$", "abcde", true, {}},  // the second "-" makes a range from c
      {"^[a-c-e]$", "-", false, {}},
      {"^[\x80-\xff]+$", "\x80\xc3\xa9\xff", true, {}},  // ranges by unsigned character code
      {"^[^\x01-\x7f]$", "\xe9", true, {}},
  });
}

TEST(RegexpTest, HintsDoNotChangeResults) {
  // Patterns whose program carries a first character, an anchor or a required literal, on subjects where the
  // hint is or is not met.
  struct Case {
    const char* pattern;
    const char* subject;
    std::pair<long, long> expected;
  } cases[] = {
      {"abc", "xxabcabc", {2, 5}},
      {"abc", "ab", {-1, -1}},
      {"a*bcd", "xbcdx", {1, 4}},
      {".*needle", "haystack needle hay", {0, 15}},
      {".*needle", "haystack needl", {-1, -1}},
      {"x*ab(c)d", "zzabcd", {2, 6}},
      {"[0-9]*px", "12p 34px", {4, 8}},
      {"^ab", "xab", {-1, -1}},
      {"^ab|xa", "xab", {0, 2}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wholeMatch(c.pattern, c.subject), c.expected) << c.pattern << " on " << c.subject;
  }
  std::unique_ptr<RegexpProgram> program = compileRegexp(".*needle");
  ASSERT_NE(program->mustContain, nullptr);
  EXPECT_STREQ(program->mustContain, "needle");
  EXPECT_EQ(compileRegexp("abc")->firstChar, 'a');
  EXPECT_TRUE(compileRegexp("^abc")->anchored);
  EXPECT_FALSE(compileRegexp("^a|b")->anchored);
}

TEST(RegexpTest, LongSubjectsNeedNoDeepStack) {
  std::string line(4 << 20, 'x');
  EXPECT_EQ(slotsOf("^(.*)$", line.c_str()), slots({line}));
  EXPECT_EQ(slotsOf("^([^ ]+) *$", (line + "   ").c_str()), slots({line}));
  EXPECT_TRUE(slotsOf("^x*y", line.c_str()).empty());
  EXPECT_EQ(slotsOf(".*(x)$", line.c_str()), slots({"x"}));

  // Repetitions of groups backtrack through a choice per pass.
  std::string pairs;
  for (int i = 0; i < (1 << 19); i++) pairs += "ab";
  EXPECT_EQ(slotsOf("^(ab)*$", pairs.c_str()), slots({"ab"}));
  EXPECT_EQ(slotsOf("^(a|b)+c", pairs.c_str()).size(), 0u);
  EXPECT_EQ(slotsOf("^(ab)+(b?)$", pairs.c_str()), slots({"ab", ""}));
}

// Patterns that backtrack without bound on a subject they do not match stop at the budget of the match with
// an error of their own, and still match subjects they do match.
TEST(RegexpTest, UnboundedBacktrackingIsCutShort) {
  const std::string as(40, 'a');
  const std::string digits(100000, '7');
  struct Case {
    const char* pattern;
    std::string failing;
    std::string matching;
  } cases[] = {
      {"^(.+)*=", as, as + "="},    // nested repetitions: exponential
      {"^(a|aa)+$", as + "b", as},  // overlapping alternatives: exponential
      {"(x+x+)+y", std::string(40, 'x'), "xxy"},
      {"^.*.*.*.*.*.*=", std::string(4096, 'v'), "v="},  // polynomial of high degree
      {"[0-9]+px", digits, digits + "px"},               // unanchored: quadratic in the subject
  };
  for (const Case& c : cases) {
    Regexp regexp(c.pattern);
    try {
      regexp.match(c.failing.c_str());
      ADD_FAILURE() << c.pattern << " finished on a subject it cannot match";
    } catch (const RegexpException& error) {
      EXPECT_STREQ(error.name(), "RegexpTooComplexException") << c.pattern;
      EXPECT_STREQ(error.message(), "pattern too complex for the subject") << c.pattern;
    }
    EXPECT_NE(regexp.match(c.matching.c_str()), nullptr) << c.pattern;
  }
  // The error is one of the system's exceptions, for handlers that catch them all.
  EXPECT_THROW(Regexp("^(.+)*=").match(as.c_str()), Exception);
  // Below Regexp a smaller budget gives up sooner.
  std::unique_ptr<RegexpProgram> program = compileRegexp("^(.+)*=");
  RegexpCaptures captures;
  EXPECT_FALSE(runRegexp(program.get(), "aaaaaaaaaaaa", &captures));
  EXPECT_THROW(runRegexp(program.get(), "aaaaaaaaaaaa", &captures, 1000), RegexpTooComplexException);
}

// The patterns the system recognises its lines with, on long subjects built to make them backtrack, never
// reach the budget: their work grows with the subject's length only.
TEST(RegexpTest, TheSystemsOwnPatternsStayWithinTheBudget) {
  const int n = 1 << 20;
  auto repeat = [n](const std::string& unit) {
    std::string text;
    while (text.size() < static_cast<std::size_t>(n)) text += unit;
    return text;
  };
  struct Case {
    const char* pattern;
    std::string subject;
  } cases[] = {
      {"^(.+)=(.*)$", repeat("=")},
      {"^(.+)=(.*)$", repeat("a")},
      {"^(.*)MV_SES_ID_host=([0-9]+)", repeat("MV_SES_ID_host=")},
      {"^(.*)MV_SES_ID_host=([0-9]+)", repeat("M")},
      {"^(.*)MV_SES_KEY_host=([0-9A-Fa-f]+)", repeat("MV_SES_KEY_host=x")},
      {"^(.+::.+)::.+$", repeat("::")},
      {"^(.+::.+)::.+$", repeat(":a")},
      {"^(.+::.+)::.+$", "a::" + repeat(":b")},
      {"^....[ \t]+([^ \t]+)[ \t]+([^ \t].*)$", "SVAR " + repeat(" ")},
      {"^....[ \t]+([^ \t]+)[ \t]+([^ \t].*)$", "SVAR " + repeat("x \t")},
      {"^USER[ \t]+([^ \t]+)[ \t]+([^ \t].*)$", "USER " + repeat("u")},
      {"^SESS[ \t]+([0-9]+)[ \t]+([^ \t]+)$", "SESS 1 " + repeat("k ")},
      {"^[ \t]*([a-zA-Z]+)[ \t]*=[ \t]*(.*[^ \t\n])[ \t\n]*$", repeat(" \t")},
      {"^[ \t]*([a-zA-Z]+)[ \t]*=[ \t]*(.*[^ \t\n])[ \t\n]*$", "name=" + repeat(" \n")},
      {"^[ \t]*$", repeat(" ") + "x"},
      // Quadratic in the blanks after "=", on the longest line an environment file reader passes on.
      {"^[ \t]*([a-zA-Z]+)[ \t]*=[ \t]*(.*[^ \t\n])[ \t\n]*$", "     zi=" + std::string(2039, ' ')},
      {"error:(.*)", repeat("error")},
      {"^abort:([a-z]+),([a-z]+)(.*)", "abort:" + repeat("a")},
  };
  for (const Case& c : cases) {
    Regexp regexp(c.pattern);
    EXPECT_NO_THROW(regexp.match(c.subject.c_str())) << c.pattern;
  }
}

TEST(RegexpTest, OneRegexpMatchesInSeveralThreads) {
  Regexp regexp("^[ \t]*([a-zA-Z]+)[ \t]*=[ \t]*(.*[^ \t\n])[ \t\n]*$");
  std::vector<std::thread> threads;
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; t++) {
    threads.emplace_back([&regexp, &failures, t] {
      std::string name(1 + t, 'k');
      std::string line = " " + name + " = value " + std::to_string(t) + "\n";
      for (int i = 0; i < 2000; i++) {
        std::unique_ptr<RegexpMatch> match = regexp.match(line.c_str());
        if (match == nullptr || name != match->get(0) || "value " + std::to_string(t) != match->get(1)) {
          failures[t]++;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 8; t++) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

// An independent matcher over a syntax tree, written straight from the rules: leftmost position first,
// alternatives in order, repetitions greedy, a group holding its last pass on the successful path.
struct Tree {
  enum Kind { Char, Any, Set, Bol, Eol, Group, Alternation, Sequence, Star, Plus, Optional };
  explicit Tree(Kind k) : kind(k) {}
  Kind kind;
  char c = 0;
  std::string set;
  bool negated = false;
  int group = 0;
  std::vector<Tree> parts;
};

class ReferenceMatcher {
 public:
  ReferenceMatcher(const std::string& subject) : s_(subject) {}

  bool matchAt(const Tree& tree, size_t pos, const std::function<bool(size_t)>& next) {
    switch (tree.kind) {
      case Tree::Char:
        return pos < s_.size() && s_[pos] == tree.c && next(pos + 1);
      case Tree::Any:
        return pos < s_.size() && next(pos + 1);
      case Tree::Set:
        return pos < s_.size() && (tree.set.find(s_[pos]) != std::string::npos) != tree.negated &&
               next(pos + 1);
      case Tree::Bol:
        return pos == 0 && next(pos);
      case Tree::Eol:
        return pos == s_.size() && next(pos);
      case Tree::Group: {
        long oldStart = start[tree.group], oldEnd = end[tree.group];
        start[tree.group] = static_cast<long>(pos);
        bool ok = matchAt(tree.parts[0], pos, [&](size_t after) {
          long before = end[tree.group];
          end[tree.group] = static_cast<long>(after);
          if (next(after)) return true;
          end[tree.group] = before;
          return false;
        });
        if (!ok) {
          start[tree.group] = oldStart;
          end[tree.group] = oldEnd;
        }
        return ok;
      }
      case Tree::Alternation:
        for (const Tree& part : tree.parts) {
          if (matchAt(part, pos, next)) return true;
        }
        return false;
      case Tree::Sequence:
        return sequence(tree, 0, pos, next);
      case Tree::Star:
        return matchAt(tree.parts[0], pos, [&](size_t after) { return matchAt(tree, after, next); }) ||
               next(pos);
      case Tree::Plus:
        return matchAt(tree.parts[0], pos, [&](size_t after) {
          Tree star{Tree::Star};
          star.parts = tree.parts;
          return matchAt(star, after, next);
        });
      case Tree::Optional:
        return matchAt(tree.parts[0], pos, next) || next(pos);
    }
    return false;
  }

  bool sequence(const Tree& tree, size_t i, size_t pos, const std::function<bool(size_t)>& next) {
    if (i == tree.parts.size()) return next(pos);
    return matchAt(tree.parts[i], pos, [&](size_t after) { return sequence(tree, i + 1, after, next); });
  }

  bool search(const Tree& tree) {
    for (size_t pos = 0; pos <= s_.size(); pos++) {
      for (int g = 0; g < 10; g++) start[g] = end[g] = -1;
      size_t matchEnd = 0;
      if (matchAt(tree, pos, [&](size_t after) {
            matchEnd = after;
            return true;
          })) {
        start[0] = static_cast<long>(pos);
        end[0] = static_cast<long>(matchEnd);
        return true;
      }
    }
    return false;
  }

  long start[10];
  long end[10];

 private:
  const std::string& s_;
};

// Random patterns over a small alphabet, built together with their tree.
class PatternMaker {
 public:
  explicit PatternMaker(unsigned seed) : random_(seed) {}

  Tree alternation(int depth, std::string* text, bool* width) {
    Tree tree{Tree::Alternation};
    int count = pick(4) == 0 ? 2 : 1;
    *width = true;
    for (int i = 0; i < count; i++) {
      if (i > 0) *text += "|";
      bool branchWidth;
      tree.parts.push_back(sequence(depth, text, &branchWidth));
      *width = *width && branchWidth;
    }
    return tree;
  }

 private:
  int pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }

  Tree sequence(int depth, std::string* text, bool* width) {
    Tree tree{Tree::Sequence};
    int count = pick(4);
    *width = false;
    for (int i = 0; i < count; i++) {
      bool pieceWidth;
      tree.parts.push_back(piece(depth, text, &pieceWidth));
      *width = *width || pieceWidth;
    }
    return tree;
  }

  Tree piece(int depth, std::string* text, bool* width) {
    bool atomWidth;
    Tree tree = atom(depth, text, &atomWidth);
    *width = atomWidth;
    int r = pick(6);
    if (r == 0 && atomWidth) return repeat(Tree::Star, '*', std::move(tree), text, width, false);
    if (r == 1 && atomWidth) return repeat(Tree::Plus, '+', std::move(tree), text, width, true);
    if (r == 2) return repeat(Tree::Optional, '?', std::move(tree), text, width, false);
    return tree;
  }

  Tree repeat(Tree::Kind kind, char op, Tree operand, std::string* text, bool* width, bool keepsWidth) {
    Tree tree{kind};
    tree.parts.push_back(std::move(operand));
    *text += op;
    *width = keepsWidth;
    return tree;
  }

  Tree atom(int depth, std::string* text, bool* width) {
    *width = true;
    int r = pick(depth > 0 && groups_ < 9 ? 9 : 7);
    Tree tree{Tree::Char};
    switch (r) {
      case 0:
      case 1:
        tree.c = "ab"[pick(2)];
        *text += tree.c;
        break;
      case 2:
        tree.kind = Tree::Any;
        *text += '.';
        break;
      case 3:
        tree.kind = Tree::Set;
        tree.negated = pick(2) == 0;
        tree.set = pick(2) == 0 ? "a" : "ab";
        *text += std::string(tree.negated ? "[^" : "[") + (tree.set == "a" ? "a" : "a-b") + "]";
        break;
      case 4:
        tree.c = '.';
        *text += "\\.";
        break;
      case 5:
        tree.kind = Tree::Bol;
        *text += '^';
        *width = false;
        break;
      case 6:
        tree.kind = Tree::Eol;
        *text += '$';
        *width = false;
        break;
      default: {
        tree.kind = Tree::Group;
        tree.group = groups_++;
        *text += '(';
        tree.parts.push_back(alternation(depth - 1, text, width));
        *text += ')';
        break;
      }
    }
    return tree;
  }

  std::mt19937 random_;

 public:
  int groups_ = 1;
};

TEST(RegexpTest, AgreesWithAnIndependentBacktrackingMatcher) {
  std::mt19937 random(20240611);
  int matched = 0;
  for (int round = 0; round < 3000; round++) {
    PatternMaker maker(static_cast<unsigned>(random()));
    std::string pattern;
    bool width;
    Tree tree = maker.alternation(2, &pattern, &width);
    std::unique_ptr<RegexpProgram> program = compileRegexp(pattern.c_str());
    for (int s = 0; s < 8; s++) {
      std::string subject;
      for (int i = static_cast<int>(random() % 9); i > 0; i--) subject += "ab.c"[random() % 4];
      ReferenceMatcher reference(subject);
      bool expected = reference.search(tree);
      RegexpCaptures captures;
      bool got = runRegexp(program.get(), subject.c_str(), &captures);
      ASSERT_EQ(got, expected) << pattern << " on [" << subject << "]";
      if (!got) continue;
      matched++;
      for (int g = 0; g < maker.groups_; g++) {
        long start = captures.starts[g] == nullptr ? -1 : captures.starts[g] - subject.c_str();
        long end = captures.ends[g] == nullptr ? -1 : captures.ends[g] - subject.c_str();
        ASSERT_EQ(start, reference.start[g]) << pattern << " on [" << subject << "] group " << g;
        ASSERT_EQ(end, reference.end[g]) << pattern << " on [" << subject << "] group " << g;
      }
    }
  }
  EXPECT_GT(matched, 1000);  // the comparison covered plenty of matches, not only failures
}

// Faults end the process with status 1 and exactly "regexp(3): " and the reason on standard error.
void expectFault(const std::function<void()>& fault, const std::string& text, const std::string& context) {
  EXPECT_EXIT(fault(), ::testing::ExitedWithCode(1), ::testing::Eq("regexp(3): " + text)) << context;
}

TEST(RegexpDeathTest, CompileFaults) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* pattern;
    const char* text;
  } cases[] = {
      {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)", "too many ()"},
      {"((((((((((a))))))))))", "too many ()"},
      {"(a", "unmatched ()"},
      {"a)", "unmatched ()"},
      {"(a|b))", "unmatched ()"},
      {"(a*)*", "*+ operand could be empty"},
      {"(a|)+", "*+ operand could be empty"},
      {"^*", "*+ operand could be empty"},
      {"()*", "*+ operand could be empty"},
      {"a**", "nested *?+"},
      {"a+?", "nested *?+"},
      {"(ab)?*", "nested *?+"},
      {"[c-a]", "invalid [] range"},
      {"[z-a]", "invalid [] range"},
      {"[abc", "unmatched []"},
      {"[]", "unmatched []"},
      {"[^]", "unmatched []"},
      {"[a-", "unmatched []"},
      {"*a", "?+* follows nothing"},
      {"a|+", "?+* follows nothing"},
      {"(?)", "?+* follows nothing"},
      {"abc\\", "trailing \\"},
      {"[a]\\", "trailing \\"},
  };
  for (const Case& c : cases) {
    expectFault([&c] { Regexp regexp(c.pattern); }, c.text, c.pattern);
  }
  expectFault([] { Regexp regexp(nullptr); }, "NULL argument", "null pattern");
  expectFault([] { Regexp regexp(std::string(40000, 'a').c_str()); }, "regexp too big", "long literal");
  std::string manyNodes;
  for (int i = 0; i < 11000; i++) manyNodes += "^";
  expectFault([&manyNodes] { Regexp regexp(manyNodes.c_str()); }, "regexp too big", "many nodes");
  // The largest program that fits still compiles and matches.
  std::string largest(32767 - 1 - 3 - 3 - 2 - 1 - 3 - 1, 'a');
  EXPECT_NE(Regexp(largest.c_str()).match((largest + "b").c_str()), nullptr);
  expectFault([&largest] { Regexp regexp((largest + "a").c_str()); }, "regexp too big", "one byte more");
}

TEST(RegexpDeathTest, MatchFaults) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Regexp regexp("a");
  expectFault([&regexp] { regexp.match(static_cast<const char*>(nullptr)); }, "NULL parameter",
              "null subject");
}

// Below Regexp the engine throws its faults, so that a program can try a pattern it did not write.
void expectThrownFault(const std::function<void()>& fault, const char* text, const std::string& context) {
  try {
    fault();
    ADD_FAILURE() << context << ": no fault";
  } catch (const RegexpTooComplexException&) {
    ADD_FAILURE() << context << ": too complex rather than a fault";
  } catch (const RegexpException& error) {
    EXPECT_STREQ(error.message(), text) << context;
  }
}

TEST(RegexpTest, TheEngineThrowsItsFaults) {
  expectThrownFault([] { compileRegexp("a**"); }, "nested *?+", "compile");
  expectThrownFault([] { compileRegexp(nullptr); }, "NULL argument", "null pattern");
  expectThrownFault(
      [] {
        RegexpCaptures captures;
        runRegexp(nullptr, "a", &captures);
      },
      "NULL parameter", "null program");
}

// Damaged programs: built by hand, since the compiler never writes one.
class DamagedProgram {
 public:
  explicit DamagedProgram(std::vector<unsigned char> code) {
    program_.size = code.size();
    program_.code = std::make_unique<unsigned char[]>(code.size());
    std::copy(code.begin(), code.end(), program_.code.get());
  }
  void run() {
    RegexpCaptures captures;
    runRegexp(&program_, "aaa", &captures);
  }

 private:
  RegexpProgram program_;
};

TEST(RegexpTest, DamagedProgramFaults) {
  using P = RegexpProgram;
  const unsigned char m = P::Marker;
  struct Case {
    std::vector<unsigned char> code;
    const char* text;
    const char* what;
  } cases[] = {
      {{0x00, P::Branch, 3, 0, P::End, 0, 0}, "corrupted program", "no marker"},
      {{}, "corrupted program", "empty"},
      {{m, P::Branch, 3, 0, 77, 0, 0}, "memory corruption", "unknown node"},
      {{m, P::Branch, 3, 0, P::Open, 3, 0, P::End, 0, 0}, "memory corruption", "group 0"},
      {{m, P::Branch, 3, 0, P::Nothing, 0, 0}, "corrupted pointers", "ends without End"},
      {{m, P::Branch, 3, 0, P::Nothing, 90, 0}, "corrupted pointers", "points past the end"},
      {{m, P::Branch, 3, 0, P::Back, 9, 0}, "corrupted pointers", "points before the start"},
      {{m}, "corrupted pointers", "no nodes"},
      {{m, P::Branch, 3, 0, P::Star, 6, 0, P::Branch, 0, 0, P::End, 0, 0},
       "internal foulup",
       "repeats a Branch"},
  };
  for (const Case& c : cases) {
    expectThrownFault([&c] { DamagedProgram(c.code).run(); }, c.text, c.what);
  }
}

}  // namespace
