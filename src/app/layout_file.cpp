#include "app/layout_file.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cstdio>

namespace orvo::gui {
namespace {

constexpr const char* kRoot = "Settings";
constexpr const char* kNormal = "NormalLayout";

bool BoolAttribute(const tinyxml2::XMLElement* e, const char* name, bool fallback) {
    bool value = fallback;
    if (e != nullptr) e->QueryBoolAttribute(name, &value);
    return value;
}

std::string TextAttribute(const tinyxml2::XMLElement* e, const char* name) {
    const char* text = e != nullptr ? e->Attribute(name) : nullptr;
    return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

std::string LayoutPathFor(const std::string& programPath) {
    const size_t slash = programPath.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = programPath.rfind('.');
    // A dot in a folder name, or the leading dot of a hidden file, is no extension.
    if (dot == std::string::npos || dot <= nameStart) return programPath + ".xml";
    return programPath.substr(0, dot) + ".xml";
}

bool ReadFrameLayout(const std::string& path, FrameLayout& layout) {
    tinyxml2::XMLDocument doc;
    if (doc.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS) return false;
    const tinyxml2::XMLElement* root = doc.FirstChildElement(kRoot);
    const tinyxml2::XMLElement* normal =
        root != nullptr ? root->FirstChildElement(kNormal) : nullptr;
    if (normal == nullptr) return false;

    FrameLayout read;
    const tinyxml2::XMLElement* bars = normal->FirstChildElement("CommandBars");
    read.toolbarVisible = BoolAttribute(bars, "Toolbar", true);
    read.statusBarVisible = BoolAttribute(bars, "StatusBar", true);

    if (const tinyxml2::XMLElement* keys = normal->FirstChildElement("Shortcuts")) {
        for (const tinyxml2::XMLElement* k = keys->FirstChildElement("Shortcut"); k != nullptr;
             k = k->NextSiblingElement("Shortcut")) {
            int32_t command = 0;
            if (k->QueryIntAttribute("Command", &command) != tinyxml2::XML_SUCCESS) continue;
            read.shortcuts[command] = TextAttribute(k, "Keys");
        }
    }

    if (const tinyxml2::XMLElement* options = normal->FirstChildElement("Options")) {
        int size = kDefaultIconSize;
        options->QueryIntAttribute("IconSize", &size);
        read.iconSize =
            std::find(std::begin(kIconSizes), std::end(kIconSizes), size) != std::end(kIconSizes)
                ? size
                : kDefaultIconSize;
        read.textUnderIcons = BoolAttribute(options, "TextUnderIcons", false);
    }

    const tinyxml2::XMLElement* panes = normal->FirstChildElement("DockingPane");
    read.windowState = TextAttribute(panes, "State");
    read.windowGeometry = TextAttribute(panes, "Geometry");
    layout = std::move(read);
    return true;
}

bool WriteFrameLayout(const std::string& path, const FrameLayout& layout) {
    tinyxml2::XMLDocument doc;
    doc.InsertEndChild(doc.NewDeclaration());
    tinyxml2::XMLElement* root = doc.NewElement(kRoot);
    doc.InsertEndChild(root);
    tinyxml2::XMLElement* normal = root->InsertNewChildElement(kNormal);

    tinyxml2::XMLElement* bars = normal->InsertNewChildElement("CommandBars");
    bars->SetAttribute("Toolbar", layout.toolbarVisible);
    bars->SetAttribute("StatusBar", layout.statusBarVisible);

    tinyxml2::XMLElement* keys = normal->InsertNewChildElement("Shortcuts");
    for (const auto& [command, sequence] : layout.shortcuts) {
        tinyxml2::XMLElement* k = keys->InsertNewChildElement("Shortcut");
        k->SetAttribute("Command", command);
        k->SetAttribute("Keys", sequence.c_str());
    }

    tinyxml2::XMLElement* options = normal->InsertNewChildElement("Options");
    options->SetAttribute("IconSize", layout.iconSize);
    options->SetAttribute("TextUnderIcons", layout.textUnderIcons);

    tinyxml2::XMLElement* panes = normal->InsertNewChildElement("DockingPane");
    panes->SetAttribute("State", layout.windowState.c_str());
    panes->SetAttribute("Geometry", layout.windowGeometry.c_str());

    // Written beside and renamed, so a failure half-way never leaves a broken file.
    const std::string temp = path + ".tmp";
    if (doc.SaveFile(temp.c_str()) != tinyxml2::XML_SUCCESS) {
        std::remove(temp.c_str());
        return false;
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace orvo::gui
