// The page layout shared by the PDF export and printing: messages one below the other (date,
// party line, text) on A4 pages, with the page number at the foot of every page. It paints on
// any paged device: the export's PDF writer or the print preview's printer.
#pragma once

#include <QPainter>
#include <QString>

class QPagedPaintDevice;
struct _MsgMessage;

// A plain record: reset() on a paged device, print() per message, end() once (or let the
// destructor end the painter). Not copyable (it holds the painter).
struct SMSPrinterPrivacy {
    QPagedPaintDevice* printer = nullptr; // painted on; not owned, must outlive the painting
    QPainter painter;
    // The text area in the painter's coordinates, all edges inclusive; 0 before reset().
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
    int curY = 0; // where the next message begins
    int pageNo = 1; // the current page, from 1

    // Works out the text area from the device's margins (points) and page rectangle (device
    // pixels), then begins painting and draws the number of page 1. When the painter cannot
    // begin (an output file that cannot be written), nothing is drawn, later drawing has no
    // effect and painter.isActive() stays false: the caller must check it.
    void reset(QPagedPaintDevice* target);
    // Begins a new page when the room left on this one is less than `needed`.
    void checkAndNextPage(int needed);
    // Draws one message: its date and party line (green when sent, blue when received), then
    // its summary in black. A message taller than the text area runs past the page's foot.
    void print(const _MsgMessage& message);
    // Ends the painter, which completes the output. False when the paint engine reports a
    // failure (for a PDF it rarely does: ExportSMSPdf also checks the file).
    bool end();

private:
    void drawPageNo();
};

// The height of `text` laid out with word wrapping in `width` pixels in the application font
// (as it was at the first call, from any thread) at 12 points, measured for the screen; the
// layout paints on screen-resolution devices so that the measure fits what is drawn.
int measureText(const QString& text, int width);

// The resolution (dots per inch) that measureText measures in, as Qt's font metrics take it
// without a device: 96 with Qt::AA_Use96Dpi, else the primary screen's logical resolution
// (100 without a screen). Taken at the first call, from any thread, and kept. What a
// QPrinter::ScreenResolution printer uses too.
int screenResolution();
