// The options every installed program answers when an administrator runs it from a shell: "--help" prints the
// program's usage on standard output, "--version" the product's version, and an option the program does not
// know is refused with the usage on standard error. A program describes its own options and calls answer()
// before it does anything else; it goes on only when answer() returns kGoOn.
//
//   ProgramOptions options("mvimpenv", kUsage);
//   options.accept("-f", ProgramOptions::TakesValue).accept("-y");
//   if (int status = options.answer(argc, argv); status != ProgramOptions::kGoOn) return status;
#ifndef MORVANE_LIB_PROGRAMOPTIONS_H_
#define MORVANE_LIB_PROGRAMOPTIONS_H_

#include <string>
#include <vector>

class ProgramOptions {
 public:
  static constexpr int kGoOn = -1;
  enum Argument { NoValue, TakesValue };

  // program is the name as installed ("mvimpenv"); usage the whole usage text, ending in a line end;
  // refusalStatus the exit status of a refused command line (the program's own usage status).
  ProgramOptions(const char* program, const char* usage, int refusalStatus = 1);

  // An option of the program's own; with TakesValue the word after it is its value, never an option.
  ProgramOptions& accept(const char* option, Argument argument = NoValue);
  // The first word that is no option ends the options, so that an operand such as "-5" stays an operand.
  ProgramOptions& optionsEndAtFirstOperand();

  // kGoOn when the program is to run; otherwise the exit status after the answer has been printed: 0 for
  // "--help" and "--version", the refusal status for an unknown option. "--" ends the options; "-" alone
  // is an operand.
  int answer(int argc, char** argv) const;

  // "NAME (Morvane) VERSION" and a line end.
  static std::string versionText(const char* program);

 private:
  const char* program_;
  const char* usage_;
  int refusalStatus_;
  std::vector<std::pair<std::string, Argument>> options_;
  bool optionsEndAtFirstOperand_ = false;
};

#endif  // MORVANE_LIB_PROGRAMOPTIONS_H_
