/*
 * Builds one command line from separate arguments, and an environment list from inherited entries
 * plus added pairs. Quoting follows the usual Windows splitting rule, in which backslashes are
 * special only before a double quote. Environment names are compared in upper case, so differences
 * in case do not matter.
 */
#include <cctype>

#include "platform/process.h"

namespace platform {

std::string quote_argument(const std::string& a) {
  // An empty argument still needs its pair of quotes, or it would vanish from the line.
  if (!a.empty() && a.find_first_of(" \t\n\v\"") == std::string::npos) return a;
  std::string q = "\"";
  std::size_t backslashes = 0;
  for (char c : a) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Two held backslashes before a quote come out as five: doubled, plus one that escapes the
    // quote.
    if (c == '"')
      q.append(backslashes * 2 + 1, '\\');
    else
      q.append(backslashes, '\\');
    backslashes = 0;
    q.push_back(c);
  }
  // The closing quote comes next, so trailing backslashes are doubled to keep it unescaped.
  q.append(backslashes * 2, '\\');
  q.push_back('"');
  return q;
}

std::string join_command_line(const std::vector<std::string>& args) {
  std::string cmd;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) cmd.push_back(' ');
    cmd += quote_argument(args[i]);
  }
  return cmd;
}

namespace {

std::string upper_name(const std::string& entry) {
  // "=C:" style entries of Windows keep their leading '='
  const std::size_t eq = entry.find('=', 1);
  std::string n = entry.substr(0, eq);
  for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return n;
}

}  // namespace

std::vector<std::string> merge_environment(const std::vector<std::string>& inherited,
                                           const std::vector<std::pair<std::string, std::string>>& added) {
  std::vector<std::string> out;
  std::vector<std::string> added_names;
  for (const auto& [name, value] : added) added_names.push_back(upper_name(name + "="));
  for (const std::string& e : inherited) {
    const std::string n = upper_name(e);
    bool replaced = false;
    for (const std::string& a : added_names) replaced = replaced || a == n;
    if (!replaced) out.push_back(e);
  }
  // a name added twice keeps its later value
  for (std::size_t i = 0; i < added.size(); ++i) {
    bool later = false;
    // added_names runs parallel to added: of A=1 then a=2, only a=2 is kept.
    for (std::size_t j = i + 1; j < added.size(); ++j) later = later || added_names[j] == added_names[i];
    if (!later) out.push_back(added[i].first + "=" + added[i].second);
  }
  return out;
}

}  // namespace platform
