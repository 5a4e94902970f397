/*
 * Turns a report document into one string of markup and writes strings to disk. RenderHtml goes
 * through the document from top to bottom and appends to a single output string; tables of every
 * sort go through AppendTable. Text that comes from the document passes through EscapeHtml at the
 * point where it enters the markup, while class names and colours are fixed strings and go in as
 * they are. Rendering touches no file, so the same string can be saved or handed to the PDF
 * writer.
 */
#include "report/report_html.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace orvo::report {

namespace {

// Null means no mark. Plain leaves the switch by break, so a value outside the enumeration also
// ends at the null return.
const char* ToneClass(Tone tone) {
    switch (tone) {
        case Tone::Good:
            return "good";
        case Tone::Bad:
            return "bad";
        case Tone::Neutral:
            return "neutral";
        case Tone::Warning:
            return "warning";
        case Tone::Plain:
            break;
    }
    return nullptr;
}

// Qt's rich text ignores class selectors on some elements, so colours go on
// the element itself as well.
const char* ToneColour(Tone tone) {
    switch (tone) {
        case Tone::Good:
            return "#1b7f2a";
        case Tone::Bad:
            return "#c0151b";
        case Tone::Neutral:
            return "#555555";
        case Tone::Warning:
            return "#a15c00";
        case Tone::Plain:
            break;
    }
    return nullptr;
}

// Only the class is tested for null, and the colour is then joined on unchecked. ToneClass and
// ToneColour must therefore return null for the same tones; a tone added to one has to be added to
// the other. The result begins with a blank, so it can follow a tag name directly, and is empty
// for Plain.
std::string ToneAttributes(Tone tone) {
    const char* cls = ToneClass(tone);
    if (cls == nullptr) return {};
    return std::string(" class=\"") + cls + "\" style=\"color:" + ToneColour(tone) + "\"";
}

// The four tone colours here repeat those in ToneColour, so a change of colour has to be made in
// both places.
constexpr const char* kStyle =
    "body{font-family:'WenQuanYi Micro Hei','Noto Sans CJK SC',sans-serif;font-size:10pt;"
    "color:#111;margin:16px;}\n"
    "h1{font-size:16pt;margin:0 0 8px 0;}\n"
    "h2{font-size:12pt;margin:16px 0 4px 0;border-bottom:1px solid #999;}\n"
    "table{border-collapse:collapse;margin:4px 0 8px 0;}\n"
    "th,td{border:1px solid #999;padding:2px 6px;text-align:left;vertical-align:top;}\n"
    "th{background-color:#e8e8e8;}\n"
    "table.header td{border:none;padding:1px 12px 1px 0;}\n"
    "pre{font-family:'DejaVu Sans Mono',monospace;font-size:8pt;background-color:#f4f4f4;"
    "padding:4px;margin:4px 0;white-space:pre-wrap;}\n"
    ".good{color:#1b7f2a;}\n.bad{color:#c0151b;}\n.neutral{color:#555555;}\n"
    ".warning{color:#a15c00;}\n"
    "table.signatures td{border:none;padding:18px 24px 2px 0;}\n";

// `cls` is put into the tag unescaped, so it must be a plain class name; null leaves the attribute
// out.
void AppendTable(std::string& out, const Table& table, const char* cls = nullptr) {
    out += cls ? std::string("<table class=\"") + cls + "\" border=\"1\" cellspacing=\"0\" " +
                     "cellpadding=\"3\">\n"
               : std::string("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">\n");
    // A table without columns gets no head at all, which is how the key/value header is drawn.
    if (!table.columns.empty()) {
        out += "<thead><tr>";
        for (const std::string& column : table.columns)
            out += "<th>" + EscapeHtml(column) + "</th>";
        out += "</tr></thead>\n";
    }
    out += "<tbody>\n";
    // Cells are written as they come, without padding to the number of columns: a row with two
    // cells under three columns gives two cells.
    for (const TableRow& row : table.rows) {
        out += "<tr" + ToneAttributes(row.tone) + ">";
        for (const std::string& cell : row.cells) {
            // The colour on the cell too: Qt's rich text does not inherit it from the row.
            const char* colour = ToneColour(row.tone);
            out +=
                colour ? std::string("<td style=\"color:") + colour + "\">" : std::string("<td>");
            out += EscapeHtml(cell) + "</td>";
        }
        out += "</tr>\n";
    }
    out += "</tbody></table>\n";
}

}  // namespace

// One pass over the input, so an ampersand that it has just written is not escaped again: a<b
// becomes a&lt;b. Working byte by byte does not disturb UTF-8, because the bytes of a multi-byte
// character are all 0x80 or above and match none of the cases.
std::string EscapeHtml(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string RenderHtml(const Document& document) {
    std::string out;
    out += "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\"/>\n";
    out += "<title>" + EscapeHtml(document.title) + "</title>\n";
    out += "<style>\n";
    out += kStyle;
    out += "</style>\n</head>\n<body>\n";
    out += "<h1>" + EscapeHtml(document.title) + "</h1>\n";
    // The pairs are wrapped in a table without columns so that AppendTable can draw them; each row
    // keeps the default Plain tone.
    if (!document.header.empty()) {
        Table header;
        for (const auto& [key, value] : document.header) header.rows.push_back({{key, value}});
        AppendTable(out, header, "header");
    }
    if (!document.counts.columns.empty()) AppendTable(out, document.counts, "counts");
    for (const Section& section : document.sections) {
        out += "<h2" + ToneAttributes(section.tone) + ">" + EscapeHtml(section.title) + "</h2>\n";
        for (const Block& block : section.blocks) {
            switch (block.kind) {
                case Block::Paragraph:
                    out +=
                        "<p" + ToneAttributes(block.tone) + ">" + EscapeHtml(block.text) + "</p>\n";
                    break;
                case Block::TableBlock:
                    AppendTable(out, block.table);
                    break;
                case Block::Frames: {
                    // An empty frame block leaves no trace, instead of an empty grey box.
                    if (block.lines.empty()) break;
                    out += "<pre>";
                    for (size_t i = 0; i < block.lines.size(); ++i) {
                        // The line feed goes between lines and not after the last: three lines get
                        // two line feeds.
                        if (i > 0) out += "\n";
                        out += EscapeHtml(block.lines[i]);
                    }
                    out += "</pre>\n";
                    break;
                }
            }
        }
    }
    if (!document.signatures.empty()) {
        out += "<h2>签字</h2>\n<table class=\"signatures\" border=\"0\" cellpadding=\"6\">\n";
        for (const std::string& role : document.signatures) {
            out += "<tr><td>" + EscapeHtml(role) +
                   "：</td><td>______________________</td><td>日期：</td>"
                   "<td>______________</td></tr>\n";
        }
        out += "</table>\n";
    }
    out += "</body>\n</html>\n";
    return out;
}

// Binary mode keeps the line ends as they are in `text`, and an existing file is replaced.
bool WriteTextFile(const std::string& path, const std::string& text, std::string& error) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing comes before the check because buffered bytes may reach the disk only now; a failure
    // at that moment sets the stream's fail state and is reported below.
    file.close();
    if (!file) {
        error = path + ": write failed";
        return false;
    }
    return true;
}

}  // namespace orvo::report
