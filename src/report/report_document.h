#pragma once
// A report as a document of its own, before it is written out: a title, a
// header of key/value lines (device, parameters, date, duration, version),
// a table of counts, sections of paragraphs, tables and monospace frame
// blocks, and a signature block. The conformance runner and the point check
// fill one in; report_html and report_pdf write it.

#include <string>
#include <utility>
#include <vector>

namespace orvo::report {

// How a row or a paragraph is marked: a verdict's colour.
enum class Tone { Plain, Good, Bad, Neutral, Warning };

struct TableRow {
    std::vector<std::string> cells;
    Tone tone = Tone::Plain;
};

struct Table {
    std::vector<std::string> columns;
    std::vector<TableRow> rows;
};

struct Block {
    enum Kind { Paragraph, TableBlock, Frames } kind = Paragraph;
    std::string text;                // Paragraph
    Tone tone = Tone::Plain;         // Paragraph
    Table table;                     // TableBlock
    std::vector<std::string> lines;  // Frames: one monospace line each
};

struct Section {
    std::string title;
    Tone tone = Tone::Plain;  // the title's mark
    std::vector<Block> blocks;

    void AddParagraph(std::string text, Tone tone = Tone::Plain);
    void AddTable(Table table);
    void AddFrames(std::vector<std::string> lines);
};

struct Document {
    std::string title;
    std::vector<std::pair<std::string, std::string>> header;
    Table counts;  // no columns: none is shown
    std::vector<Section> sections;
    // The signature block: one line to sign per role; empty: none.
    std::vector<std::string> signatures;
};

}  // namespace orvo::report
