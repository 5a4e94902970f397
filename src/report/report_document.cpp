/*
 * Builds a section block by block, in call order. Each method sets the kind and the fields that go
 * with it and leaves the rest at their defaults, so a reader must look at the kind first.
 */
#include "report/report_document.h"

namespace orvo::report {

void Section::AddParagraph(std::string text, Tone tone) {
    Block block;
    block.kind = Block::Paragraph;
    block.text = std::move(text);
    block.tone = tone;
    blocks.push_back(std::move(block));
}

void Section::AddTable(Table table) {
    Block block;
    block.kind = Block::TableBlock;
    block.table = std::move(table);
    blocks.push_back(std::move(block));
}

void Section::AddFrames(std::vector<std::string> lines) {
    Block block;
    block.kind = Block::Frames;
    block.lines = std::move(lines);
    blocks.push_back(std::move(block));
}

}  // namespace orvo::report
