// The scan window's picture: the rows on show, a screen row each, with the
// scales drawn beside them: the pixels along the top, lines ago on the
// left and seconds ago on the right (from the newest line held), and a bar
// of the colours each count gets under the black and white levels.
//
// Only the rows on show are converted, through one table of colours,
// into an image as wide as the line, which Qt then scales to the view.
#ifndef LINESCOPE_SCANVIEW_H
#define LINESCOPE_SCANVIEW_H

#include "capture/scanimage.h"
#include "chart/flatfield.h"

#include <QImage>
#include <QStaticText>
#include <QWidget>

#include <array>
#include <functional>
#include <vector>

class ScanView : public QWidget
{
    Q_OBJECT

public:
    enum Map { Grey, FalseColour };
    // The flat field to apply to the rows shown, asked at each paint; null
    // shows them as taken.
    using FlatFieldSource = std::function<const FlatField *()>;

    explicit ScanView(const ScanImage &image, QWidget *parent = nullptr);

    void SetMap(Map map);
    // Counts at or below black are the map's first colour, at or above
    // white its last. Auto takes them from the rows on show at each paint.
    void SetLevels(int black, int white);
    void SetAutoLevels(bool on);
    int Black() const { return m_black; }
    int White() const { return m_white; }
    void SetFlatFieldSource(FlatFieldSource source);
    bool FlatFielding() const { return FlatFieldShown() != nullptr; }

    // Where the rows are drawn, a screen row each.
    QRect ImageRect() const;
    // "line 123 456, 1.23 s ago, pixel 47: 183" for the row and pixel at
    // this place of the view; empty outside the rows.
    QString ReadoutAt(QPoint place) const;

signals:
    void Resized();
    // The levels Auto found, when they changed.
    void AutoLevelsFound(int black, int white);
    // What ReadoutAt says under the mouse, whenever it may have changed.
    void Pointed(const QString &readout);

protected:
    void resizeEvent(QResizeEvent *) override;
    void paintEvent(QPaintEvent *) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *) override;

private:
    // A label laid out once for each text it shows.
    struct Label {
        QString text;
        QStaticText laidOut;
    };
    const QStaticText &LabelText(std::vector<Label> &labels, std::size_t index, const QString &text);

    const FlatField *FlatFieldShown() const;
    // The rows on show as the picture shows them: corrected when the flat
    // field is on. Valid until the next call.
    void GatherRows(int rows, const FlatField *field);
    void FindAutoLevels(int rows);
    void MakeColourTable();
    void DrawPixelAxis(QPainter &painter, const QRect &image);
    void DrawSideAxes(QPainter &painter, const QRect &image, int rows);
    void DrawColourBar(QPainter &painter, const QRect &image);
    void TellReadout();

    const ScanImage &m_image;
    Map m_map = Grey;
    int m_black = 0;
    int m_white = 255;
    bool m_autoLevels = false;
    FlatFieldSource m_flatFieldSource;
    std::array<QRgb, 256> m_colours{}; // for each count, under the levels
    bool m_coloursStale = true;
    QImage m_rgb;     // the rows on show, a pixel each; its room kept from paint to paint
    QImage m_bar;     // the colour table, a pixel a count
    std::vector<const uint8_t *> m_rows; // the rows on show, top first
    std::vector<uint8_t> m_corrected;    // their bytes when corrected
    std::vector<Label> m_pixelLabels, m_lineLabels, m_secondLabels, m_barLabels, m_headLabels;
    QPoint m_mouse{-1, -1};
};

#endif
