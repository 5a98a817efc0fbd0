// Installs the built tree into a temporary prefix and uses what landed there
// as a user would: the programs on an installed example, the man pages, the
// bash completion, the Vim syntax, the TextMate grammar and the Debian package,
// which Debian's own checker passes.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e/run.h"

namespace pelorin::e2e {
namespace {

// The names in dir that end in suffix, sorted.
std::vector<std::string> filesEndingIn(const std::string& dir, const std::string& suffix) {
  // A folder that cannot be opened gives an empty list and no failure here, so a caller that
  // compares two lists also has to check that one of them holds something.
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* entry = readdir(d)) {
      std::string name = entry->d_name;
      // The name must be longer than the suffix, so a file called just ".seq" is left out, and the
      // length test comes first to keep the subtraction from wrapping below zero. For "a.seq" the
      // comparison starts at 5 - 4 = 1.
      if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        names.push_back(name);
    }
    closedir(d);
  }
  // readdir returns names in no fixed order; sorting lets callers compare two folders, or a folder
  // and a literal list, with plain equality.
  std::sort(names.begin(), names.end());
  return names;
}

// Installs once per test into the test's own folder; returns the prefix.
std::string installedPrefix() {
  std::string prefix = testDir() + "/prefix";
  // The install copies from the finished build tree, and --prefix takes the place of the prefix it
  // was configured with, so the files land in the test's folder.
  RunResult r = runProgram({PELORIN_CMAKE, "--install", PELORIN_BUILD_DIR, "--prefix", prefix});
  // EXPECT stands here because ASSERT may be used only in functions that return void. A failed
  // install is reported, and the path is returned all the same.
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  return prefix;
}

TEST(Install, PutsEveryFileWhereItsToolLooks) {
  std::string prefix = installedPrefix();
  // Each path is appended to the prefix as it stands, so it has to begin with a slash.
  for (const char* path : {"/bin/pelorin", "/bin/pelorin-plot", "/share/man/man1/pelorin.1",
                           "/share/man/man1/pelorin-plot.1", "/share/bash-completion/completions/pelorin",
                           "/share/bash-completion/completions/pelorin-plot", "/share/vim/vimfiles/syntax/pelorin.vim",
                           "/share/vim/vimfiles/ftdetect/pelorin.vim", "/share/pelorin/editor/pelorin.tmLanguage.json"})
    EXPECT_TRUE(exists(prefix + path)) << path;
  // Comparing the whole lists catches an example that was not installed as well as an installed
  // one that has no source.
  std::vector<std::string> bundled = filesEndingIn(PELORIN_EXAMPLES, ".seq");
  // Two folders that cannot be read would compare equal as empty lists; this rules that out.
  EXPECT_FALSE(bundled.empty());
  EXPECT_EQ(filesEndingIn(prefix + "/share/pelorin/examples", ".seq"), bundled);
}

// The man pages' title lines carry the version the build was made as.
TEST(Install, ManPagesCarryTheProgramsVersion) {
  std::string prefix = installedPrefix();
  for (const char* page : {"pelorin.1", "pelorin-plot.1"}) {
    std::string text = readFile(prefix + "/share/man/man1/" + page);
    // The newline is part of the search, so .TH counts only at the start of a line, and th is the
    // position of that newline.
    std::size_t th = text.find("\n.TH ");
    ASSERT_NE(th, std::string::npos) << page;
    // With th at 100 and the next newline at 150, the title starts at 101 and is 150 - 100 - 1 =
    // 49 characters long, without either newline.
    std::string title = text.substr(th + 1, text.find('\n', th + 1) - th - 1);
    // The version macro is joined to its neighbours at compile time, so it must be a string
    // literal. The closing quote and blank after it keep a version such as 1.2 from matching
    // inside 1.2.1.
    EXPECT_NE(title.find(" \"pelorin " PELORIN_VERSION "\" "), std::string::npos) << page << ": " << title;
  }
}

TEST(Install, InstalledProgramsReadInstalledExamples) {
  std::string prefix = installedPrefix();
  std::string examples = prefix + "/share/pelorin/examples/";
  std::vector<std::string> names = filesEndingIn(examples, ".seq");
  // A loop over no names would pass without running any program, so an empty folder ends the test.
  ASSERT_FALSE(names.empty());
  RunOptions frozen;
  // Both programs must see the same time, or a sequence with a NOW line would list different hours
  // in the two runs.
  frozen.frozen_at = "2026-12-22 12:00:00";
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // This run is the installed program on the installed example, the next one the built program
    // on the source example, so equal listings vouch for the binary and the copied file together.
    RunResult installed = runProgram({prefix + "/bin/pelorin", "-D", examples + name}, frozen);
    RunResult built = runPelorin({"-D", example(name)}, frozen);
    EXPECT_EQ(installed.status, 0) << installed.err;
    EXPECT_EQ(installed.err, "");
    // Every period in a listing opens with "* ", so two outputs that are equal but empty do not
    // pass.
    EXPECT_NE(installed.out.find("* "), std::string::npos);
    EXPECT_EQ(installed.out, built.out);

    RunResult plot = runProgram({prefix + "/bin/pelorin-plot", examples + name}, frozen);
    EXPECT_EQ(plot.status, 0) << plot.err;
    // rfind from position 0 can match only at the very beginning, which makes this a test of how
    // the picture starts.
    EXPECT_EQ(plot.out.rfind("<?xml", 0), 0u);
  }
}

TEST(Install, ManPagesRenderCleanly) {
  std::string prefix = installedPrefix();
  for (const char* page : {"pelorin.1", "pelorin-plot.1"}) {
    SCOPED_TRACE(page);
    std::string path = prefix + "/share/man/man1/" + page;
    // -ww turns on all of groff's warnings and -z suppresses the formatted page, so stderr holds
    // nothing but complaints and has to be empty.
    RunResult lint = runProgram({"groff", "-man", "-ww", "-z", path});
    EXPECT_EQ(lint.status, 0);
    EXPECT_EQ(lint.err, "");
    RunOptions plain;
    // A fixed width keeps the line breaks independent of the terminal, cat keeps man from waiting
    // in a pager, and the locale fixes the output encoding.
    plain.env = {"MANWIDTH=80", "MANPAGER=cat", "PAGER=cat", "LC_ALL=C.UTF-8"};
    // -l formats the named file itself, so a page of the same name installed on the machine is not
    // shown instead.
    RunResult shown = runProgram({"man", "-l", path}, plain);
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.err, "");
    EXPECT_NE(shown.out.find("NAME"), std::string::npos);
  }
}

TEST(Install, ManPageHasTheUsualSectionsInOrder) {
  RunOptions plain;
  plain.env = {"MANWIDTH=80", "MANPAGER=cat", "LC_ALL=C.UTF-8"};
  RunResult shown = runProgram({"man", "-l", installedPrefix() + "/share/man/man1/pelorin.1"}, plain);
  // Each search begins where the previous heading was found, so a heading that stands too early in
  // the page counts as missing.
  std::size_t at = 0;
  for (const char* section : {"\nNAME\n", "\nSYNOPSIS\n", "\nDESCRIPTION\n", "\nOPTIONS\n", "\nSEQUENCE FILES\n",
                              "\nOUTPUT\n", "\nEXIT STATUS\n", "\nEXAMPLES\n", "\nFILES\n", "\nSEE ALSO\n"}) {
    std::size_t found = shown.out.find(section, at);
    EXPECT_NE(found, std::string::npos) << section;
    // After a missing heading the position stays put; a search from npos would find nothing, and
    // every later heading would be reported too.
    if (found != std::string::npos) at = found;
  }
}

// Every option letter that the usage text lists has an entry of its own in
// the man page, so that the two cannot drift apart unnoticed.
TEST(Install, ManPageDocumentsEveryOptionOfTheUsageText) {
  // Without arguments the program prints its usage text to stderr, so err is what gets parsed.
  RunResult usage = runPelorin({});
  std::vector<std::string> letters;
  std::size_t line = 0;
  // The loop steps from newline to newline, and the increment moves to the first column of the
  // next line. After the last newline that is the end of the text, where compare is still allowed
  // and simply finds no match.
  while ((line = usage.err.find('\n', line)) != std::string::npos) {
    ++line;
    // Ten blanks and "Options:  " are equally wide, so either way the option starts in column 10,
    // counted from 0. A dash followed by a blank is not an option letter and is skipped; otherwise
    // the dash and its letter are kept, as "-D".
    if (usage.err.compare(line, 10, "          ") == 0 || usage.err.compare(line, 10, "Options:  ") == 0)
      if (usage.err[line + 10] == '-' && usage.err[line + 11] != ' ') letters.push_back(usage.err.substr(line + 10, 2));
  }
  // The count guards the parsing above: if the layout of the usage text changed, the loop below
  // could run over too few letters and still pass. Adding or removing an option means changing
  // this number.
  ASSERT_EQ(letters.size(), 16u);
  RunOptions plain;
  plain.env = {"MANWIDTH=80", "MANPAGER=cat", "LC_ALL=C.UTF-8"};
  RunResult shown = runProgram({"man", "-l", installedPrefix() + "/share/man/man1/pelorin.1"}, plain);
  for (const std::string& option : letters) {
    // man indents an option's entry by seven columns, so the newline and seven blanks accept the
    // letter only at the head of an entry and not in running text.
    bool alone = shown.out.find("\n       " + option + " ") != std::string::npos;
    bool first_of_two = shown.out.find("\n       " + option + ", ") != std::string::npos;  // -h, --help
    EXPECT_TRUE(alone || first_of_two) << option;
  }
}

// The man page's FILES section names every bundled example, so that a new
// one cannot be left out unnoticed.
TEST(Install, ManPageNamesEveryExample) {
  std::string page = readFile(std::string(PELORIN_EXAMPLES) + "/../man/pelorin.1.in");
  // The second search starts one character further on, or it would find the FILES heading again.
  // When FILES is the last section, to is npos and substr takes the rest of the page.
  std::size_t from = page.find("\n.SH FILES\n"), to = page.find("\n.SH ", from + 1);
  // This has to come before substr, which throws when its start lies past the end.
  ASSERT_NE(from, std::string::npos);
  std::string files = page.substr(from, to - from);
  // The roff source writes a hyphen in a file name as a backslash and a dash, so the names are
  // turned back into plain ones before the search. Each replacement shortens the text by one
  // character, so the loop ends.
  for (std::size_t at; (at = files.find("\\-")) != std::string::npos;) files.replace(at, 2, "-");
  std::vector<std::string> examples = bundledExamples();
  // This is a lower bound, so a new example needs no change here, while a folder that was not
  // found or read in part still fails.
  ASSERT_GE(examples.size(), 11u);
  for (const std::string& name : examples) EXPECT_NE(files.find(name), std::string::npos) << name;
}

// Loads bash-completion, lets it find the installed script by the command's
// name, and prints what each command line completes to, one line per case.
std::string completions(const std::string& prefix, const std::vector<std::string>& lines) {
  // The exit codes tell which step failed. try sets the variables that bash would set for a
  // completion: a line ending in a blank gets an empty last word, so "pelorin -b " has the words
  // pelorin, -b and '' and COMP_CWORD is 2. The function's name is cut out of the registered spec,
  // "complete -F _pelorin pelorin" giving _pelorin, and called. Replies are printed only if there
  // are some, because printf without arguments would still write a blank.
  std::string script =
      "source /usr/share/bash-completion/bash_completion || exit 2\n"
      "__load_completion pelorin || exit 3\n"
      "__load_completion pelorin-plot || exit 4\n"
      "complete -p pelorin pelorin-plot\n"
      "try() {\n"
      "  COMP_LINE=$1; COMP_POINT=${#1}\n"
      "  read -ra COMP_WORDS <<<\"$1\"\n"
      "  [[ $1 == *' ' ]] && COMP_WORDS+=('')\n"
      "  COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=()\n"
      "  local spec; spec=$(complete -p \"${COMP_WORDS[0]}\"); spec=${spec#*-F }; ${spec%% *}\n"
      "  printf '%s ->' \"$1\"; ((${#COMPREPLY[@]})) && printf ' %s' \"${COMPREPLY[@]}\"; echo\n"
      "}\n";
  // The line is put between single quotes, so a case must not contain one itself.
  for (const std::string& line : lines) script += "try '" + line + "'\n";
  RunOptions env;
  // The loader looks for scripts under the data folders, here just the prefix's share. The user
  // folder is pointed at a path in the test's folder, so that completions of whoever runs the test
  // do not take part.
  env.env = {"XDG_DATA_DIRS=" + prefix + "/share", "BASH_COMPLETION_USER_DIR=" + testDir() + "/none"};
  // These two files are what the file cases find: "n" matches both, "no" just notes.txt.
  writeFile("night.seq", "");
  writeFile("notes.txt", "");
  RunResult r = runProgram({"bash", "--norc", "--noprofile", "-c", script}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

TEST(Install, BashCompletionCompletesOptionsValuesAndFiles) {
  std::string out = completions(installedPrefix(), {
                                                       "pelorin -",
                                                       "pelorin --",
                                                       "pelorin -b ",
                                                       "pelorin -r 4",
                                                       "pelorin -ob out.raw ",
                                                       "pelorin -S -o n",
                                                       "pelorin -So night.",
                                                       "pelorin -o night.o",
                                                       "pelorin -Q n",
                                                       "pelorin -S night.seq ",
                                                       "pelorin -i ",
                                                       "pelorin -v -",
                                                       "pelorin -SF 00:3",
                                                       "pelorin -Sk 1",
                                                       "pelorin-plot -",
                                                       "pelorin-plot -o no",
                                                   });
  // The first two lines come from complete -p and show which function serves which command. Joined
  // letters take their values in turn: in "-ob out.raw " the file belongs to -o, so the next word
  // completes to the values of -b, 8 and 16. A case with no replies ends right after the arrow,
  // and one whose line ends in a blank shows two blanks before it.
  EXPECT_EQ(out,
            "complete -F _pelorin pelorin\n"
            "complete -F _pelorin_plot pelorin-plot\n"
            "pelorin - -> -D -E -F -i -L -O -Q -S -W -b -k -o -q -r -v -h --help --version\n"
            "pelorin -- -> --help --version\n"
            "pelorin -b  -> 8 16\n"
            "pelorin -r 4 -> 44100 48000\n"
            "pelorin -ob out.raw  -> 8 16\n"
            "pelorin -S -o n -> night.seq notes.txt\n"
            "pelorin -So night. -> night.seq night.flac night.mp3 night.oga night.ogg night.opus night.raw night.wav\n"
            "pelorin -o night.o -> night.oga night.ogg night.opus\n"
            "pelorin -Q n -> night.seq notes.txt\n"
            "pelorin -S night.seq  ->\n"
            "pelorin -i  ->\n"
            "pelorin -v - -> -12 -6 -3\n"
            "pelorin -SF 00:3 -> 00:30\n"
            "pelorin -Sk 1 -> 128 192\n"
            "pelorin-plot - -> -o\n"
            "pelorin-plot -o no -> notes.txt\n");
}

TEST(Install, VimHighlightsSequenceFiles) {
  std::string prefix = installedPrefix();
  std::string seq = writeFile("night.seq",
                              "# a night\n"
                              "alpha: 200+10/20 pink/30 - bell520/20  # first\n"
                              "dusk: {\n"
                              "+00:00 alpha\n"
                              "}\n"
                              "21:00 == dusk\n"
                              "23:00+00:10 alpha ->\n"
                              "bed: brown/30 white/5\n"
                              "rain: file:sounds/rain.flac/40 file:/a/b/c.wav/5x\n");
  // The prefix has to be in runtimepath before "filetype on", which loads the detection scripts
  // found there, and both switches have to come before the file is opened. The script then writes
  // the file type and, for each position, the name of the syntax group at that character.
  std::string probe =
      writeFile("probe.vim", "execute 'set runtimepath^=" + prefix +
                                 "/share/vim/vimfiles'\n"
                                 "filetype on\n"
                                 "syntax on\n"
                                 "edit " +
                                 seq +
                                 "\n"
                                 "let out = [&filetype]\n"
                                 "for [l, c] in [[1,3],[2,1],[2,8],[2,18],[2,26],[2,28],[3,7],[4,1],[4,8],[5,1],"
                                 "[6,1],[6,7],[6,10],[7,1],[7,19],[8,6],[8,15],[9,7],[9,25],[9,32]]\n"
                                 "  call add(out, l . ':' . c . ' ' . synIDattr(synID(l, c, 1), 'name'))\n"
                                 "endfor\n"
                                 "call writefile(out, '" +
                                 testDir() +
                                 "/vim.out')\n"
                                 "qall!\n");
  // No vimrc, no viminfo and no swap file are used, so the user's settings cannot change the
  // result; -es runs the probe without a screen.
  RunResult r = runProgram({"vim", "-u", "NONE", "-i", "NONE", "-N", "-n", "-es", "-S", probe});
  EXPECT_EQ(r.status, 0) << r.err;
  // The last position has no group: the second file bed ends in "5x", which is not a number, so it
  // is not highlighted as a bed. Column 25 of the same line lies in the extension of the first
  // one.
  EXPECT_EQ(readFile(testDir() + "/vim.out"),
            "pelorin\n"
            "1:3 pelorinComment\n"
            "2:1 pelorinDefinition\n"
            "2:8 pelorinBinaural\n"
            "2:18 pelorinPink\n"
            "2:26 pelorinEmptySlot\n"
            "2:28 pelorinBell\n"
            "3:7 pelorinBrace\n"
            "4:1 pelorinTime\n"
            "4:8 pelorinUse\n"
            "5:1 pelorinBrace\n"
            "6:1 pelorinTime\n"
            "6:7 pelorinFade\n"
            "6:10 pelorinUse\n"
            "7:1 pelorinTime\n"
            "7:19 pelorinSlide\n"
            "8:6 pelorinBrown\n"
            "8:15 pelorinWhite\n"
            "9:7 pelorinFile\n"
            "9:25 pelorinFile\n"
            "9:32 \n");
}

// A .seq file whose first tone-set is a noise bed alone is taken for one.
TEST(Install, VimKnowsASequenceByItsNoiseBeds) {
  std::string prefix = installedPrefix();
  for (const char* bed : {"pink/30", "white/30", "brown/30", "file:rain.flac/40"}) {
    SCOPED_TRACE(bed);
    // The text has a comment and one tone-set but no time line and no tone, so the bed alone has
    // to decide the file type.
    std::string seq = writeFile("bed.seq", std::string("# a bed\nbed: ") + bed + "\n");
    std::string probe =
        writeFile("probe.vim", "execute 'set runtimepath^=" + prefix + "/share/vim/vimfiles'\nfiletype on\nedit " +
                                   seq + "\ncall writefile([&filetype], '" + testDir() + "/vim.out')\nqall!\n");
    runProgram({"vim", "-u", "NONE", "-i", "NONE", "-N", "-n", "-es", "-S", probe});
    EXPECT_EQ(readFile(testDir() + "/vim.out"), "pelorin\n");
  }
}

TEST(Install, VimLeavesOtherSeqFilesAlone) {
  std::string prefix = installedPrefix();
  // The text shares just the .seq ending with a sequence file, so detection has to look at the
  // contents.
  std::string seq = writeFile("dna.seq", ">chr1 a sequence of bases\nACGTACGTTTGA\n");
  std::string probe =
      writeFile("probe.vim", "execute 'set runtimepath^=" + prefix + "/share/vim/vimfiles'\nfiletype on\nedit " + seq +
                                 "\ncall writefile([&filetype], '" + testDir() + "/vim.out')\nqall!\n");
  runProgram({"vim", "-u", "NONE", "-i", "NONE", "-N", "-n", "-es", "-S", probe});
  // Whatever other type Vim may give such a file is accepted, as is none.
  EXPECT_NE(readFile(testDir() + "/vim.out"), "pelorin\n");
}

// Debian's Vim reads no folder under /usr/local: after an install there, the
// README's one line for /etc/vim/vimrc.local (which Debian's /etc/vim/vimrc
// reads before the file types are detected) makes it find the files. The
// install here goes to the test's prefix in place of /usr/local.
TEST(Install, VimFindsAnInstallUnderUsrLocalThroughTheReadmeLine) {
  std::string prefix = installedPrefix();
  std::string readme = readFile(std::string(PELORIN_EXAMPLES) + "/../README.md");
  std::size_t at = readme.find("| tee -a /etc/vim/vimrc.local\n");
  ASSERT_NE(at, std::string::npos) << "no line for vimrc.local in the README";
  // Searching backwards from the tee finds the nearest echo before it, and 6 is the length of
  // "echo '", so the quoted text starts at open + 6 and ends at the next single quote.
  std::size_t open = readme.rfind("echo '", at), close = readme.find('\'', open + 6);
  // A quote that closes after the pipe would mean that the text found is not what echo prints into
  // tee.
  ASSERT_TRUE(open != std::string::npos && close < at);
  std::string line = readme.substr(open + 6, close - open - 6);
  const std::string USR_LOCAL = "/usr/local";
  ASSERT_NE(line.find(USR_LOCAL), std::string::npos) << line;
  // Putting the prefix in place of the folder lets the README's own wording be tested without
  // writing to the system.
  line.replace(line.find(USR_LOCAL), USR_LOCAL.size(), prefix);
  // Vim runs below with -u NONE and does not read this file, so the link from vimrc to vimrc.local
  // is checked by its text.
  EXPECT_NE(readFile("/etc/vim/vimrc").find("source /etc/vim/vimrc.local"), std::string::npos)
      << "Debian's vimrc reads vimrc.local";
  std::string seq = writeFile("night.seq", "alpha: 200+10/20\n21:00 alpha\n");
  // Unlike the other probes, this one leaves runtimepath alone, since setting it is the job of the
  // README's line.
  std::string probe = writeFile("probe.vim", "filetype on\nsyntax on\nedit " + seq +
                                                 "\ncall writefile([&filetype, synIDattr(synID(2, 1, 1), 'name')], '" +
                                                 testDir() + "/vim.out')\nqall!\n");
  // The second round is the control: it shows that Vim does not find the files by itself, so the
  // line is what makes the first round work.
  for (bool with_line : {true, false}) {
    SCOPED_TRACE(with_line ? "with the README's line" : "without it");
    // The first round's result would otherwise still be there to be read in the second.
    std::remove((testDir() + "/vim.out").c_str());
    std::vector<std::string> vim{"vim", "-u", "NONE", "-i", "NONE", "-N", "-n", "-es"};
    // --cmd is carried out before any script is sourced, so the line takes effect before the probe
    // turns on file type detection, as it would from vimrc.local.
    if (with_line) vim = join(vim, {"--cmd", line});
    RunResult r = runProgram(join(vim, {"-S", probe}));
    EXPECT_EQ(r.status, 0) << r.err;
    // writefile puts each item on a line of its own, so an unknown type and no syntax group give
    // two empty lines.
    EXPECT_EQ(readFile(testDir() + "/vim.out"), with_line ? "pelorin\npelorinTime\n" : "\n\n");
  }
}

// The man pages' sources are templates: no page with its version unfilled
// stands in man/ for `man -l` to show, and none is installed.
TEST(Install, ManPageSourcesAreTemplates) {
  std::vector<std::string> pages = filesEndingIn(std::string(PELORIN_EXAMPLES) + "/../man", ".1");
  EXPECT_EQ(pages, std::vector<std::string>{});
  // This also proves that the folder was read, which the empty list above cannot. The dash sorts
  // before the dot, so the page of pelorin-plot comes first.
  EXPECT_EQ(filesEndingIn(std::string(PELORIN_EXAMPLES) + "/../man", ".1.in"),
            (std::vector<std::string>{"pelorin-plot.1.in", "pelorin.1.in"}));
  std::string prefix = installedPrefix();
  for (const char* page : {"pelorin.1", "pelorin-plot.1"})
    EXPECT_EQ(readFile(prefix + "/share/man/man1/" + page).find("@PROJECT_VERSION@"), std::string::npos) << page;
}

TEST(Install, TextMateGrammarIsValidJsonWithItsRules) {
  std::string grammar = installedPrefix() + "/share/pelorin/editor/pelorin.tmLanguage.json";
  // CMake parses the JSON, so no further tool is needed. Without an error variable, string(JSON)
  // stops the script on malformed text or a missing member, which gives a status other than 0.
  std::string check =
      writeFile("check.cmake", "file(READ \"" + grammar +
                                   "\" text)\n"
                                   "string(JSON scope GET \"${text}\" scopeName)\n"
                                   "message(STATUS \"${scope}\")\n"
                                   "foreach(rule comment block-start block-end tone-set tone-spec time-line)\n"
                                   "  string(JSON kind TYPE \"${text}\" repository ${rule})\n"
                                   "  message(STATUS \"${rule} ${kind}\")\n"
                                   "endforeach()\n");
  RunResult r = runProgram({PELORIN_CMAKE, "-P", check});
  EXPECT_EQ(r.status, 0) << r.err;
  // message(STATUS) writes to stdout with "-- " in front of each text.
  EXPECT_EQ(r.out,
            "-- source.pelorin\n-- comment OBJECT\n-- block-start OBJECT\n-- block-end OBJECT\n"
            "-- tone-set OBJECT\n-- tone-spec OBJECT\n-- time-line OBJECT\n");
}

// Builds the Debian package into the test's own folder; returns its path.
// The builder's strict umask must not reach the modes in the package.
std::string builtPackage() {
  std::string out_dir = testDir() + "/package";
  // bash takes the first word after the script as $0 and the others as $@, so exec runs cpack with
  // its arguments unchanged, under the umask just set. 027 takes every permission from others,
  // which would show in the package if file modes followed it.
  RunResult pack = runProgram({"bash", "-c", "umask 027 && exec \"$0\" \"$@\"", PELORIN_CPACK, "-G", "DEB", "--config",
                               std::string(PELORIN_BUILD_DIR) + "/CPackConfig.cmake", "-B", out_dir});
  EXPECT_EQ(pack.status, 0) << pack.out << pack.err;
  std::vector<std::string> debs = filesEndingIn(out_dir, ".deb");
  EXPECT_EQ(debs.size(), 1u);
  // An empty path tells the caller that there is no package; the tests stop on it before they use
  // the path.
  return debs.empty() ? "" : out_dir + "/" + debs[0];
}

// One file of the package, as its bytes, uncompressed when it ends in .gz.
std::string packagedFile(const std::string& deb, const std::string& path) {
  std::string unzip = path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0 ? " | gzip -dc" : "";
  // Members of the archive are stored with a leading "./", hence the dot before the path. pipefail
  // lets a failure of dpkg-deb or tar show in the status, which would otherwise be that of the
  // last command.
  RunResult r = runProgram(
      {"bash", "-o", "pipefail", "-c", "dpkg-deb --fsys-tarfile '" + deb + "' | tar -xOf - '." + path + "'" + unzip});
  EXPECT_EQ(r.status, 0) << path << ": " << r.err;
  return r.out;
}

TEST(Install, DebianPackageCarriesTheProgramsVersion) {
  std::string deb = builtPackage();
  ASSERT_FALSE(deb.empty());

  // The usage text's title line names the version the program reports.
  RunResult usage = runPelorin({});
  std::string title = usage.err.substr(0, usage.err.find('\n'));
  ASSERT_EQ(title.rfind("Pelorin version ", 0), 0u);
  // "Pelorin version " is 16 characters long, so the rest of the line is the version.
  std::string version = title.substr(16);
  EXPECT_EQ(version, PELORIN_VERSION);

  // Asked for two fields, dpkg-deb prints each with its name. The whole output is compared, so a
  // Debian revision added to the version would fail here.
  RunResult fields = runProgram({"dpkg-deb", "-f", deb, "Package", "Version"});
  EXPECT_EQ(fields.out, "Package: pelorin\nVersion: " + version + "\n");
  RunResult contents = runProgram({"dpkg-deb", "-c", deb});
  for (const char* path : {"./usr/bin/pelorin", "./usr/bin/pelorin-plot", "./usr/share/man/man1/pelorin.1.gz",
                           "./usr/share/man/man1/pelorin-plot.1.gz", "./usr/share/doc/pelorin/copyright",
                           "./usr/share/bash-completion/completions/pelorin", "./usr/share/pelorin/examples/"})
    EXPECT_NE(contents.out.find(path), std::string::npos) << path;
  // A new version needs its entry in the changelog, on top.
  std::string changelog = packagedFile(deb, "/usr/share/doc/pelorin/changelog.gz");
  EXPECT_EQ(changelog.substr(0, changelog.find('\n')), "pelorin (" + version + ") unstable; urgency=medium");
}

// Debian's package checker finds neither an error nor a warning; its
// informational notes are left to the build flags.
TEST(Install, DebianPackagePassesLintian) {
  std::string deb = builtPackage();
  ASSERT_FALSE(deb.empty());
  // --fail-on makes warnings count in the exit status as errors do.
  RunResult lint = runProgram({"lintian", "--fail-on", "error,warning", deb});
  EXPECT_EQ(lint.status, 0) << lint.out << lint.err;
  for (const char* level : {"E: ", "W: "}) EXPECT_EQ(lint.out.find(level), std::string::npos) << lint.out;

  // The compressed manual pages are the installed ones, and keep no name or
  // time stamp of the build (gzip -n), so that the package is the same each time.
  std::string prefix = installedPrefix();
  // packagedFile unpacks the page, so the comparison is between the texts, while the header is
  // read from the bytes as packed.
  for (const char* page : {"pelorin.1", "pelorin-plot.1"}) {
    SCOPED_TRACE(page);
    std::string packaged = "/usr/share/man/man1/" + std::string(page) + ".gz";
    EXPECT_EQ(packagedFile(deb, packaged), readFile(prefix + "/share/man/man1/" + page));
    RunResult header = runProgram(
        {"bash", "-o", "pipefail", "-c",
         "dpkg-deb --fsys-tarfile '" + deb + "' | tar -xOf - '." + packaged + "' | head -c 8 | od -An -tx1"});
    // The bytes are gzip's two identifying bytes, 08 for deflate, the flags, and four bytes of
    // time. Flags of 00 mean that no name is stored, and a time of zero that no stamp is.
    EXPECT_EQ(header.out, " 1f 8b 08 00 00 00 00 00\n");
  }
}

}  // namespace
}  // namespace pelorin::e2e
