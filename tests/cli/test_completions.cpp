// The shell completions of kelmora-cli against what --help lists, and bash's and fish's own
// answers from them.

#include "arguments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The macro has to expand to a string literal. The tests append "/" and a file name, so the
// directory needs no trailing slash.
const std::string completions_dir = KELMORA_COMPLETIONS_DIR;

// Uses EXPECT_TRUE because a function that returns a value cannot use gtest's ASSERT macros. An
// unreadable file therefore gives an empty text, and the name checks made on it fail as well.
std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The commands and the options that --help lists: the first word of each entry of its
// "commands:" section, and each -x or --name at the start of an entry of its "options:" one.
struct HelpNames {
    std::vector<std::string> commands;
    std::vector<std::string> options;
};

// Reads the help line by line with one piece of state, the section it is in. Both lists keep the
// order of the help, and repeated names are not removed.
HelpNames help_names() {
    HelpNames names;
    std::istringstream help(cli::usage_text());
    std::string line;
    // Points at the list that the current section fills; null while the line lies outside both
    // sections, so indented lines elsewhere are skipped.
    std::vector<std::string> *section = nullptr;
    while (std::getline(help, line)) {
        // Headings are compared whole, so a heading with a trailing space would close the section
        // instead of opening it.
        if (line == "commands:")
            section = &names.commands;
        else if (line == "options:")
            section = &names.options;
        else if (line.empty() || line.front() != ' ')
            section = nullptr;
        // An entry starts two spaces in; its head ends where two spaces part it from its text.
        if (!section || line.size() < 3 || line.compare(0, 2, "  ") != 0 || line[2] == ' ')
            continue;
        // In "  -h, --help  Show this" the next double space is at 12, so 10 characters from 2 on
        // are taken: "-h, --help". Without a double space the count becomes huge, and substr stops
        // at the end of the line.
        std::istringstream head(line.substr(2, line.find("  ", 2) - 2));
        if (section == &names.commands) {
            std::string command;
            head >> command;
            names.commands.push_back(command);
            continue;
        }
        // One entry may give several names: "-h, --help" gives "-h" and "--help". A word without a
        // leading dash, such as the name of an option's value, is dropped.
        for (std::string word; head >> word;) {
            if (!word.empty() && word.back() == ',')
                word.pop_back();
            if (word.size() > 1 && word.front() == '-')
                names.options.push_back(word);
        }
    }
    return names;
}

// `word` stands in `text` as a word of its own, not as part of a longer name.
bool names_word(const std::string &text, const std::string &word) {
    // The dash counts as part of a name, so "-h" is not found inside "--help". The cast is needed
    // because isalnum is undefined for negative values, which bytes of UTF-8 text can be where
    // char is signed.
    const auto is_name_char = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
    };
    // A hit inside a longer name does not end the search; it goes on one character further, since
    // the word may stand alone later.
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const bool starts = at == 0 || !is_name_char(text[at - 1]);
        const std::size_t end = at + word.size();
        if (starts && (end == text.size() || !is_name_char(text[end])))
            return true;
    }
    return false;
}

// Makes one single-quoted shell word. A quote inside closes the string, adds an escaped quote and
// opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string &text) {
    std::string out = "'";
    for (const char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The standard output of a shell command line.
std::string output_of(const std::string &command) {
    // The deleter closes the pipe on every return and discards the exit status, so callers can
    // judge a command only by what it prints. Standard error is not captured unless the command
    // line redirects it.
    const std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
    // The text names the command, so a comparison that fails on it shows what could not be
    // started.
    if (!pipe)
        return "<cannot run: " + command + ">";
    std::string out;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get()))
        out.append(buffer, n);
    return out;
}

// Guards the parser that the completion test relies on: with empty lists its loops would check
// nothing and pass. The commands must match exactly and in order, while the options need only be
// present, so a further option does not fail here.
TEST(HelpNames, AreFoundInTheHelp) {
    const HelpNames names = help_names();
    EXPECT_EQ(names.commands,
              (std::vector<std::string>{"numbers", "messages", "wait", "check", "profile"}));
    for (const char *option :
         {"--json", "--timeout", "--interval", "--code", "-h", "--help", "-V", "--version"})
        EXPECT_NE(std::find(names.options.begin(), names.options.end(), option),
                  names.options.end())
            << option;
}

struct CompletionFile {
    const char *name;
    // How the file spells an option: fish writes "-s h" and "-l help".
    bool fish_spelling;
};

// gtest finds this overload through the type's namespace and prints the file name in place of the
// object's bytes.
void PrintTo(const CompletionFile &file, std::ostream *out) {
    *out << file.name;
}

class CompletionFiles : public testing::TestWithParam<CompletionFile> {};

// Checks one direction only: a name that stands in the completion file but not in the help goes
// unnoticed.
TEST_P(CompletionFiles, NameEveryCommandAndOptionThatHelpLists) {
    const CompletionFile &file = GetParam();
    const std::string text = read_file(completions_dir + "/" + file.name);
    const HelpNames names = help_names();
    for (const std::string &command : names.commands)
        EXPECT_TRUE(names_word(text, command)) << file.name << " lacks the command " << command;
    for (const std::string &option : names.options) {
        // For fish "--json" becomes "-l json" and "-h" becomes "-s h". The space is matched as it
        // stands, so the fish file must put exactly one between the two.
        std::string spelt = option;
        if (file.fish_spelling)
            spelt =
                option.rfind("--", 0) == 0 ? "-l " + option.substr(2) : "-s " + option.substr(1);
        EXPECT_TRUE(names_word(text, spelt)) << file.name << " lacks the option " << option;
    }
}

INSTANTIATE_TEST_SUITE_P(Shells, CompletionFiles,
                         testing::Values(CompletionFile{"kelmora-cli.bash", false},
                                         CompletionFile{"_kelmora-cli", false},
                                         CompletionFile{"kelmora-cli.fish", true}),
                         [](const testing::TestParamInfo<CompletionFile> &info) {
                             // The index follows the order of the values above, so reordering them
                             // means reordering these names too. The file names cannot serve, as
                             // gtest allows no dots or dashes in a test name.
                             return std::string(info.index == 0   ? "Bash"
                                                : info.index == 1 ? "Zsh"
                                                                  : "Fish");
                         });

// zsh's completion is driven by its line editor, which needs a terminal; here zsh parses it.
TEST(ZshCompletion, Parses) {
    // With -n zsh reads the file without running it. "parsed" is printed only after exit status 0,
    // and 2>&1 brings a syntax error into the compared text.
    const std::string command =
        "zsh -n " + quoted(completions_dir + "/_kelmora-cli") + " 2>&1 && echo parsed";
    EXPECT_EQ(output_of(command), "parsed\n");
}

// Skips blank lines because printf in the bash script prints one even when COMPREPLY is empty; no
// offers thus give an empty list. With first_field_only "check<tab>description" gives "check", and
// a line without a tab stays whole.
std::vector<std::string> lines_of(const std::string &text, bool first_field_only) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(first_field_only ? line.substr(0, line.find('\t')) : line);
    return lines;
}

// What bash offers for `line`, the cursor at its end, from the bash completion alone.
std::vector<std::string> bash_offers(const std::string &line) {
    // Fills in by hand what bash sets before it calls a completion function. read drops a trailing
    // space, so an empty word is added for it: "kelmora-cli " gives two words with the cursor on
    // the empty second, "kelmora-cli c" two with the cursor on "c".
    const std::string script =
        "source \"$1\"; read -ra COMP_WORDS <<<\"$2\"; [[ $2 == *' ' ]] && COMP_WORDS+=('');"
        "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _kelmora_cli; printf '%s\\n' \"${COMPREPLY[@]}\"";
    // The word "bash" after the script becomes $0, which makes the file $1 and the line $2. The
    // two --no options keep startup files from adding completions.
    return lines_of(output_of("bash --norc --noprofile -c " + quoted(script) + " bash " +
                              quoted(completions_dir + "/kelmora-cli.bash") + " " + quoted(line)),
                    false);
}

// What fish offers for `line`, from the fish completion alone.
std::vector<std::string> fish_offers(const std::string &line) {
    // Quoted twice: the inner quotes are read by fish, the outer ones by the shell that popen
    // starts. fish puts a tab and a description after a candidate, hence the first field only.
    return lines_of(output_of("fish --no-config -c " +
                              quoted("source " + quoted(completions_dir + "/kelmora-cli.fish") +
                                     "; complete -C " + quoted(line))),
                    true);
}

// The two lists need not be complete: a word in neither of them may be offered or not.
struct Offer {
    std::string line;
    std::vector<std::string> offered;
    std::vector<std::string> not_offered;
};

void PrintTo(const Offer &offer, std::ostream *out) {
    *out << '"' << offer.line << '"';
}

class ShellOffers : public testing::TestWithParam<Offer> {};

// Compares whole words, and goes on after a miss, so one run names each wrong word for the line.
void expect_offers(const char *shell, const std::vector<std::string> &got, const Offer &offer) {
    for (const std::string &word : offer.offered)
        EXPECT_NE(std::find(got.begin(), got.end(), word), got.end())
            << shell << " does not offer " << word << " after \"" << offer.line << "\"";
    for (const std::string &word : offer.not_offered)
        EXPECT_EQ(std::find(got.begin(), got.end(), word), got.end())
            << shell << " offers " << word << " after \"" << offer.line << "\"";
}

TEST_P(ShellOffers, Bash) {
    expect_offers("bash", bash_offers(GetParam().line), GetParam());
}

TEST_P(ShellOffers, Fish) {
    expect_offers("fish", fish_offers(GetParam().line), GetParam());
}

// A trailing space asks for a new word, its absence for the end of the last one. After "--timeout
// " a value is due, so that case only rules words out and also passes when nothing is offered.
INSTANTIATE_TEST_SUITE_P(
    Lines, ShellOffers,
    testing::Values(
        Offer{"kelmora-cli ", {"numbers", "messages", "wait", "check"}, {"--json", "--code"}},
        Offer{"kelmora-cli c", {"check"}, {"numbers", "wait"}},
        Offer{"kelmora-cli check --", {"--json", "--help"}, {"--code", "--timeout"}},
        Offer{"kelmora-cli m", {"messages"}, {"numbers", "wait"}},
        Offer{"kelmora-cli numbers --", {"--json", "--help", "--version"}, {"--code"}},
        Offer{"kelmora-cli messages 16530021987 --j", {"--json"}, {"--timeout"}},
        Offer{"kelmora-cli wait 16530021987 --",
              {"--timeout", "--interval", "--code", "--json"},
              {"numbers"}},
        Offer{"kelmora-cli wait 16530021987 --timeout ", {}, {"--code", "numbers"}}));

} // namespace
