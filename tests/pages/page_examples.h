// The examples of the project's pages that run off the board, as the pages
// mark them, and how their output is compared with what the page shows.
//
// In a page, an HTML comment on the line before a fenced block marks it:
//
//   <!-- example -->               each "$ " line is a command (a trailing
//                                  "\" continues it), the lines after it up
//                                  to the next command what it prints,
//                                  standard output and error together
//   <!-- example: makes PATH -->   the same, and the file PATH that the
//                                  commands make must be the page's own copy
//                                  of it, byte for byte
//   <!-- file: NAME -->            the block is a file the examples use
//
// In what a command prints, a line "..." stands for any number of lines, a
// line ending in "..." for a line that starts with what comes before it, and
// "(standard error)" after two blanks or more is a note, not output.
// Trailing blanks and trailing empty lines count on neither side.
#pragma once

#include <string>
#include <vector>

struct PageCommand {
    std::string command;
    std::vector<std::string> shown; // what the page says it prints
    int line = 0;                   // of the page, from 1
};

struct PageExample {
    std::vector<PageCommand> commands;
    std::string makes; // empty: nothing to compare but the output
    int line = 0;      // of the marker
};

struct PageFile {
    std::string name;
    std::string text;
};

struct PageExamples {
    std::vector<PageExample> examples;
    std::vector<PageFile> files;
    // Lines of unmarked blocks that run a command off the board ("$ " and
    // tavibench or a build tree's program): examples that nothing checks.
    std::vector<int> unchecked;
    std::vector<std::string> problems; // markers the reader could not use
};

PageExamples read_page_examples(const std::string &page);

// Whether `printed` is what `shown` says; where not, `why` names the first
// line that differs.
bool output_matches(const std::vector<std::string> &shown, const std::string &printed,
                    std::string &why);
