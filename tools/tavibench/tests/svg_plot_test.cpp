/*
 * Renders waveforms with render_svg and checks the pictures by their structure. The tests build a
 * waveform by hand or with nominal_frames, pass it through drawn() to get the SVG text, and hand
 * that to parse_xml, whose Document is searched by class attribute. Element counts are compared
 * with the waveform and its frame notes, while widths, positions and labels are compared with
 * worked-out values. The last test calls render_svg directly because it expects a refusal.
 */
#include "svg_plot.h"

#include "ir_format.h"
#include "waves.h"

#include <gtest/gtest.h>
#include <map>

namespace {

// Just enough XML to check the picture's structure: elements with their
// attributes, text and parent, and whether the tags nest.
struct Element {
    std::string name;
    std::map<std::string, std::string> attrs;
    std::string text;
    // Index into Document::elements, or -1 for an element outside any other.
    int parent = -1;
};

struct Document {
    bool well_formed = false;
    std::vector<Element> elements;

    // The class attribute must equal cls as a whole; a list of several classes would not match.
    // The pointers lead into elements, so they hold as long as the Document lives and its vector
    // isn't changed. They come in document order, which the tests rely on when they index the
    // result.
    std::vector<const Element *> with_class(const std::string &cls) const {
        std::vector<const Element *> out;
        for (const Element &e : elements) {
            auto it = e.attrs.find("class");
            if (it != e.attrs.end() && it->second == cls) {
                out.push_back(&e);
            }
        }
        return out;
    }
};

// Walks from one '<' to the next and returns early, with well_formed still false, on an unclosed
// tag, a closing tag that doesn't match or an attribute without quotes. Entities stay as written,
// so tests compare against the escaped text.
Document parse_xml(const std::string &text) {
    Document doc;
    // The elements still open, innermost last. Indices are kept rather than pointers because
    // elements reallocates as it grows.
    std::vector<int> open;
    size_t i = 0;
    while ((i = text.find('<', i)) != std::string::npos) {
        const size_t end = text.find('>', i);
        if (end == std::string::npos) {
            return doc;
        }
        std::string tag = text.substr(i + 1, end - i - 1);
        if (tag[0] == '?') {
            i = end + 1;
            continue;
        }
        if (tag[0] == '/') {
            // A closing tag must name the innermost open element; this is what catches tags that
            // overlap instead of nesting.
            if (open.empty() || doc.elements[open.back()].name != tag.substr(1)) {
                return doc;
            }
            open.pop_back();
            i = end + 1;
            continue;
        }
        // A self-closing tag has no text and is never pushed on the open stack, so it needs no
        // closing tag.
        const bool empty = tag.back() == '/';
        if (empty) {
            tag.pop_back();
        }
        Element e;
        e.parent = open.empty() ? -1 : open.back();
        size_t p = tag.find_first_of(" \n");
        e.name = tag.substr(0, p);
        // Each round reads one name="value" pair from p and moves past its closing quote. For
        // x="5" the quote must come right after the equals sign. A tag without attributes leaves p
        // at npos and skips the loop.
        while (p != std::string::npos &&
               (p = tag.find_first_not_of(" \n", p)) != std::string::npos) {
            const size_t eq = tag.find('=', p);
            const size_t q1 = tag.find('"', eq);
            const size_t q2 = tag.find('"', q1 + 1);
            if (eq == std::string::npos || q1 != eq + 1 || q2 == std::string::npos) {
                return doc;
            }
            e.attrs[tag.substr(p, eq - p)] = tag.substr(q1 + 1, q2 - q1 - 1);
            p = q2 + 1;
        }
        const size_t next = text.find('<', end);
        if (!empty) {
            // Takes the text up to the next tag only, so text that follows a child element is not
            // collected.
            e.text = text.substr(end + 1, next - end - 1);
        }
        doc.elements.push_back(e);
        if (!empty) {
            open.push_back(static_cast<int>(doc.elements.size()) - 1);
        }
        i = end + 1;
    }
    // Anything left on the stack was never closed, and a text without a single element doesn't
    // count as a document.
    doc.well_formed = open.empty() && !doc.elements.empty();
    return doc;
}

// A failed render is recorded with its error but doesn't stop the calling test, which goes on with
// whatever svg holds.
std::string drawn(const Waveform &wave, const std::vector<FrameNote> &frames,
                  const PlotOptions &options) {
    std::string svg;
    std::string error;
    EXPECT_TRUE(render_svg(wave, frames, options, svg, error)) << error;
    return svg;
}

size_t mark_count(const Waveform &w) {
    size_t n = 0;
    for (const WaveElement &e : w) {
        n += e.mark;
    }
    return n;
}

TEST(SvgPlot, DrawsEveryMarkAndAnnotatesEveryFrame) {
    const struct {
        uint8_t mode;
        std::vector<uint8_t> code;
        const char *first_byte_label;
    } cases[] = {
        {IR_AEHA, {0x12, 0x34, 0x04}, "byte 0: 12"},
        {IR_NEC, {0x00, 0xFF, 0x5A, 0xA5}, "byte 0: 00"},
        {IR_SIRC, {0x15, 0x01}, "byte 0: 15"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(format_name(c.mode));
        const Waveform wave = nominal_frames(c.mode, c.code);
        const std::vector<FrameNote> frames = annotate_frames(wave);
        const Document doc = parse_xml(drawn(wave, frames, PlotOptions{}));
        ASSERT_TRUE(doc.well_formed);
        const Element &root = doc.elements[0];
        EXPECT_EQ(root.name, "svg");
        EXPECT_EQ(root.attrs.at("xmlns"), "http://www.w3.org/2000/svg");
        EXPECT_TRUE(root.attrs.count("width") && root.attrs.count("viewBox"));
        EXPECT_EQ(doc.with_class("mark").size(), mark_count(wave));
        EXPECT_EQ(doc.with_class("level").size(), 1u);
        const auto groups = doc.with_class("frame");
        ASSERT_EQ(groups.size(), frames.size());
        EXPECT_EQ(groups[0]->attrs.at("data-format"), format_name(c.mode));
        EXPECT_EQ(doc.with_class("leader").size(), frames.size());
        size_t bits = 0;
        size_t bytes = 0;
        for (const FrameNote &f : frames) {
            bits += f.bits.size();
            bytes += f.bytes.size();
        }
        EXPECT_EQ(doc.with_class("bit").size(), bits);
        // A boundary before each byte and one after the last of each frame.
        EXPECT_EQ(doc.with_class("byte-boundary").size(), bytes + frames.size());
        const auto labels = doc.with_class("byte-label");
        // Stops here on a wrong count, since the next check indexes the first label.
        ASSERT_EQ(labels.size(), bytes);
        EXPECT_EQ(labels[0]->text, c.first_byte_label);
        // The AEHA and NEC waveforms hold a single frame closed by a stop mark, hence one label;
        // SIRC frames have none.
        EXPECT_EQ(doc.with_class("stop-label").size(), c.mode == IR_SIRC ? 0u : 1u);
        EXPECT_FALSE(doc.with_class("tick-label").empty());
        // The bit values in order spell the code.
        const auto bit_texts = doc.with_class("bit");
        // Elements come in document order, so the first bit texts belong to frame 0 and can be
        // paired with its bits by index.
        for (size_t k = 0; k < frames[0].bits.size(); ++k) {
            EXPECT_EQ(bit_texts[k]->text, frames[0].bits[k].value ? "1" : "0");
        }
    }
}

TEST(SvgPlot, MarksAreDrawnToScale) {
    const Waveform wave = {{true, 9000}, {false, 4500}, {true, 560}};
    PlotOptions options;
    options.px_per_ms = 10;
    const Document doc = parse_xml(drawn(wave, {}, options));
    const auto marks = doc.with_class("mark");
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0]->attrs.at("width"), "90.0");
    EXPECT_EQ(marks[1]->attrs.at("width"), "5.6");
    // Start to start is 9 ms + 4.5 ms = 13.5 ms, or 135 px at 10 px per ms. Subtracting the two
    // positions takes the left margin out of the check.
    EXPECT_DOUBLE_EQ(std::stod(marks[1]->attrs.at("x")) - std::stod(marks[0]->attrs.at("x")), 135);
}

TEST(SvgPlot, AWaveformWithoutAFrameIsDrawnAndSaysSo) {
    const Waveform wave = {{true, 560}, {false, 560}, {true, 560}};
    PlotOptions options;
    // Holds the characters that must be escaped in XML; a bare '<' would also upset the parser's
    // search for tags.
    options.title = "a<b>&\"c\"";
    const std::string svg = drawn(wave, annotate_frames(wave), options);
    const Document doc = parse_xml(svg);
    ASSERT_TRUE(doc.well_formed);
    EXPECT_TRUE(doc.with_class("frame").empty());
    EXPECT_EQ(doc.with_class("mark").size(), 2u);
    const auto title = doc.with_class("title");
    ASSERT_EQ(title.size(), 1u);
    EXPECT_EQ(title[0]->text, "a&lt;b&gt;&amp;&quot;c&quot;: no frame of a known format");
}

TEST(SvgPlot, LongSilenceAtEitherEndIsCutAndLabelled) {
    const Waveform wave = {{false, 1'000'000}, {true, 560}, {false, 3'000'000}};
    PlotOptions options;
    options.px_per_ms = 100;
    const Document doc = parse_xml(drawn(wave, {}, options));
    const auto gaps = doc.with_class("gap-label");
    ASSERT_EQ(gaps.size(), 2u);
    EXPECT_EQ(gaps[0]->text, "space 1000000 us (cut)");
    EXPECT_EQ(gaps[1]->text, "space 3000000 us (cut)");
    // 5 ms + 0.56 ms + 5 ms at 100 px per ms, and the two margins.
    EXPECT_EQ(doc.elements[0].attrs.at("width"), "1136.0");
    // Silence at the ends is shortened with a label alone; the break strokes belong to long spaces
    // between marks.
    EXPECT_TRUE(doc.with_class("break").empty());
}

// Gaps between a protocol's repeated frames stay to scale; a longer space
// is drawn 10 ms long, broken on the level and on the axis, and no tick
// falls inside what is left out.
TEST(SvgPlot, LongSpacesInsideAreDrawnBroken) {
    const Waveform wave = {{true, 560},
                           {false, PLOT_INNER_SPACE_MAX_US},
                           {true, 560},
                           {false, 60'000'000},
                           {true, 560}};
    PlotOptions options;
    options.px_per_ms = 20;
    const Document doc = parse_xml(drawn(wave, {}, options));
    ASSERT_TRUE(doc.well_formed);
    const auto gaps = doc.with_class("gap-label");
    // A space of exactly PLOT_INNER_SPACE_MAX_US is still drawn in full, so just the 60 s space
    // gets a label.
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_EQ(gaps[0]->text, "space 60000000 us (cut)");
    EXPECT_EQ(doc.with_class("break").size(), 4u); // "//" twice
    // 3 x 0.56 ms + 50 ms + 10 ms at 20 px per ms, and the two margins.
    EXPECT_EQ(doc.elements[0].attrs.at("width"), "1313.6");
    // Drawn: up to 5 ms into the long space and from 5 ms before its end.
    for (const Element *label : doc.with_class("tick-label")) {
        const double ms = std::stod(label->text);
        // The long space starts at 0.56 + 50 + 0.56 = 51.12 ms and ends at 60051.12 ms. Keeping 5
        // ms at either side leaves out what lies between 56.12 and 60046.12 ms.
        EXPECT_TRUE(ms <= 56.12 || ms >= 60'046.12) << label->text;
    }
}

TEST(SvgPlot, APictureWiderThanTheBoundIsRefusedWithTheScaleThatFits) {
    Waveform wave;
    for (int i = 0; i < 2000; ++i) {
        wave_append(wave, true, 560);
        // At 40 ms these spaces are short enough to stay to scale between marks, so the 2000 pairs
        // add up to about 81 s of picture.
        wave_append(wave, false, 40'000);
    }
    PlotOptions options;
    options.px_per_ms = 20;
    std::string svg;
    std::string error;
    EXPECT_FALSE(render_svg(wave, {}, options, svg, error));
    EXPECT_EQ(error, "the picture would be 1621820.0 px wide, more than 200000.0: draw it at "
                     "--scale 2.4 or less");
    // The scale named in the error must itself be accepted. About 81,100 ms at 2.4 px per ms is
    // under 195,000 px, while 2.5 would already pass 200,000, so the suggestion has to be rounded
    // down.
    options.px_per_ms = 2.4;
    EXPECT_TRUE(render_svg(wave, {}, options, svg, error)) << error;
    EXPECT_LT(svg.size(), 4'000'000u);
}

} // namespace
