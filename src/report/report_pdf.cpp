/*
 * Prints a report to PDF by rendering it to HTML and letting a QTextDocument lay that out on the
 * pages of a QPdfWriter. An application object has to exist before WritePdf is called, and
 * EnsureGuiApplication makes one if the process has none.
 */
#include "report/report_pdf.h"

#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#include <cstdlib>

#include "report/report_html.h"

namespace orvo::report {

void EnsureGuiApplication() {
    if (QCoreApplication::instance() != nullptr) return;
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const bool display = std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY");
    // A platform already chosen in the environment is kept. The variable has to be set before the
    // application object is constructed, since Qt reads it there.
    if ((platform == nullptr || *platform == '\0') && !display)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Static, because QGuiApplication keeps using argc and argv for as long as it exists.
    static int argc = 1;
    static char name[] = "orvo";
    static char* argv[] = {name, nullptr};
    // Lives to the end of the process, as a program's application object does.
    new QGuiApplication(argc, argv);
}

bool WritePdf(const Document& document, const std::string& path, std::string& error) {
    if (QCoreApplication::instance() == nullptr) {
        error = "no application object for the PDF";
        return false;
    }
    // Printing returns no result, so the path is opened once beforehand to get a reason for the
    // error text. This already empties an existing file.
    QFile probe(QString::fromStdString(path));
    if (!probe.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error = path + ": " + probe.errorString().toStdString();
        return false;
    }
    probe.close();
    QPdfWriter writer(QString::fromStdString(path));
    writer.setTitle(QString::fromStdString(document.title));
    writer.setCreator("Orvo");
    writer.setResolution(150);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
    QTextDocument text;
    text.setHtml(QString::fromStdString(RenderHtml(document)));
    text.print(&writer);
    return true;
}

}  // namespace orvo::report
