/*
 * Finds the shell examples in a Markdown page and compares the output shown there with what a
 * command printed. read_page_examples goes through the page once, holding on to the latest HTML
 * comment until a fenced block uses it or other text comes between. The marker decides whether the
 * block becomes a file, an example split up by commands_of, or a source of unchecked commands.
 * output_matches is the second half: it tidies the printed text as the shown lines were tidied,
 * then lets match_from try the "..." wildcards. Nothing here runs a command, and no state is kept
 * between calls.
 */
#include "page_examples.h"

#include "run_program.h"

#include <algorithm>

namespace {

// Left open at the end, because either the closing mark or ": makes" and a name may follow.
constexpr const char *EXAMPLE_MARK = "<!-- example";
constexpr const char *FILE_MARK = "<!-- file: ";
constexpr const char *MARK_END = "-->";
constexpr const char *MAKES = ": makes ";
constexpr const char *PROMPT = "$ ";
constexpr const char *ANY_LINES = "...";
constexpr const char *STDERR_NOTE = "(standard error)";

bool starts_with(const std::string &text, const std::string &start) {
    // compare() cuts the range to the text's length, so a shorter text is simply unequal.
    // ends_with must test the length first, as its subtraction would wrap.
    return text.compare(0, start.size(), start) == 0;
}

bool ends_with(const std::string &text, const std::string &end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string trim_right(std::string text) {
    // Carriage returns go too, so a page with CRLF line ends reads the same.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

std::string trim(const std::string &text) {
    const size_t start = text.find_first_not_of(" \t");
    // For a text of blanks alone, substr would throw on npos.
    return start == std::string::npos ? "" : trim_right(text.substr(start));
}

// A shown line without a note that it is standard error's.
std::string without_note(const std::string &line) {
    const std::string trimmed = trim_right(line);
    if (!ends_with(trimmed, STDERR_NOTE)) {
        return trimmed;
    }
    const size_t at = trimmed.size() - std::string(STDERR_NOTE).size();
    // The note counts only after two blanks: "bad code  (standard error)" becomes "bad code",
    // while with one blank it stays part of the line. The test on the position keeps the
    // subtraction from wrapping.
    if (at >= 2 && trimmed.compare(at - 2, 2, "  ") == 0) {
        return trim_right(trimmed.substr(0, at));
    }
    return trimmed;
}

bool runs_off_the_board(const std::string &line) {
    return starts_with(line, PROMPT) && (line.find("tavibench") != std::string::npos ||
                                         line.find("build/") != std::string::npos);
}

// The commands of a marked block and what each prints.
std::vector<PageCommand> commands_of(const std::vector<std::string> &block, int first_line) {
    std::vector<PageCommand> commands;
    for (size_t i = 0; i < block.size(); ++i) {
        const std::string &line = block[i];
        if (!starts_with(line, PROMPT)) {
            // Lines ahead of the first prompt belong to no command and are dropped.
            if (!commands.empty()) {
                commands.back().shown.push_back(without_note(line));
            }
            continue;
        }
        PageCommand c;
        c.line = first_line + static_cast<int>(i);
        c.command = line.substr(2);
        // The shell takes the backslash and the line end as a blank.
        while (ends_with(trim_right(c.command), "\\") && i + 1 < block.size()) {
            // Blanks after the backslash are removed, since the shell joins lines only where the
            // newline follows it directly. Advancing the index here keeps the continuation from
            // being taken as output.
            c.command = trim_right(c.command) + "\n" + block[++i];
        }
        commands.push_back(c);
    }
    for (PageCommand &c : commands) {
        // Blank lines before the next prompt are layout; output_matches drops trailing ones from
        // the printed text as well.
        while (!c.shown.empty() && c.shown.back().empty()) {
            c.shown.pop_back();
        }
    }
    return commands;
}

// Matches the shown lines from s on against the printed lines from g on, by recursion.
// first_difference keeps the furthest shown line reached in any attempt, so a failed wildcard try
// does not pull the message back.
bool match_from(const std::vector<std::string> &shown, size_t s,
                const std::vector<std::string> &got, size_t g, size_t &first_difference) {
    first_difference = std::max(first_difference, s);
    if (s == shown.size()) {
        return g == got.size();
    }
    const std::string &want = shown[s];
    if (want == ANY_LINES) {
        // The wildcard may stand for no lines or for all that remain. Shown a, ..., z against
        // printed a, b, z: skipping none fails on b, skipping one matches.
        for (size_t skip = g; skip <= got.size(); ++skip) {
            if (match_from(shown, s + 1, got, skip, first_difference)) {
                return true;
            }
        }
        return false;
    }
    // Tested after the wildcard, which may still match nothing at the end of the output.
    if (g == got.size()) {
        return false;
    }
    // A line ending in the dots needs only its beginning to match: "took ..." accepts "took 5 ms".
    const bool same = ends_with(want, ANY_LINES)
                          ? starts_with(got[g], want.substr(0, want.size() - 3))
                          : got[g] == want;
    return same && match_from(shown, s + 1, got, g + 1, first_difference);
}

} // namespace

PageExamples read_page_examples(const std::string &page) {
    PageExamples result;
    const std::vector<std::string> lines = lines_of(page);
    std::string marker;
    int marker_line = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string line = trim_right(lines[i]);
        if (!starts_with(line, "```")) {
            if (starts_with(line, "<!--")) {
                marker = line;
                marker_line = static_cast<int>(i) + 1;
            } else if (!line.empty()) {
                marker.clear();
            }
            continue;
        }
        // A fenced block: its lines up to the closing fence.
        const int first = static_cast<int>(i) + 2;
        std::vector<std::string> block;
        // Stops on the closing fence, which the outer loop then steps over. An unclosed block runs
        // to the end of the page.
        for (++i; i < lines.size() && !starts_with(trim_right(lines[i]), "```"); ++i) {
            block.push_back(lines[i]);
        }
        if (starts_with(marker, FILE_MARK) && ends_with(marker, MARK_END)) {
            const size_t from = std::string(FILE_MARK).size();
            std::string text;
            for (const std::string &b : block) {
                text += b + "\n";
            }
            result.files.push_back({trim(marker.substr(from, marker.size() - from - 3)), text});
        } else if (starts_with(marker, EXAMPLE_MARK) && ends_with(marker, MARK_END)) {
            PageExample example;
            example.line = marker_line;
            // What stands between the mark and the closing "-->": for "<!-- example: makes a.txt
            // -->" it is ": makes a.txt ", which leaves "a.txt" as the name.
            const std::string rest =
                marker.substr(std::string(EXAMPLE_MARK).size(),
                              marker.size() - std::string(EXAMPLE_MARK).size() - 3);
            if (starts_with(rest, MAKES)) {
                example.makes = trim(rest.substr(std::string(MAKES).size()));
            } else if (!trim(rest).empty()) {
                // The problem is recorded, but the block is still read as an example.
                result.problems.push_back("line " + std::to_string(marker_line) +
                                          ": a marker of no known kind: " + marker);
            }
            example.commands = commands_of(block, first);
            if (example.commands.empty()) {
                result.problems.push_back("line " + std::to_string(marker_line) +
                                          ": an example without a command");
            }
            result.examples.push_back(example);
        } else {
            for (size_t b = 0; b < block.size(); ++b) {
                if (runs_off_the_board(block[b])) {
                    result.unchecked.push_back(first + static_cast<int>(b));
                }
            }
        }
        // A marker serves one block, so a second block right after it counts as unmarked.
        marker.clear();
    }
    return result;
}

bool output_matches(const std::vector<std::string> &shown, const std::string &printed,
                    std::string &why) {
    std::vector<std::string> got;
    for (const std::string &line : lines_of(printed)) {
        got.push_back(trim_right(line));
    }
    while (!got.empty() && got.back().empty()) {
        got.pop_back();
    }
    size_t first_difference = 0;
    if (match_from(shown, 0, got, 0, first_difference)) {
        return true;
    }
    // If the furthest position is past the last shown line, the whole page text was matched and
    // output was left over.
    why = first_difference < shown.size()
              ? "the page's line \"" + shown[first_difference] + "\" is not what came"
              : "more was printed than the page shows";
    return false;
}
