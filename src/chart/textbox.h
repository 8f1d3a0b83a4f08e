// A box of text on the plot whose text is laid out when it changes, not at
// every draw, and without the shaping that only kerns Latin text: shaping
// is most of a layout's cost. QCPItemText lays its text out twice at every
// draw, to measure it and to draw it; a box whose figures change with
// every frame is drawn once for each, and a box that stays is drawn with
// every frame over it. Drawn as QCPItemText draws; a turned box is left to
// it. The anchors QCPItemText places, measured with shaping, may lie a
// pixel or two off the box drawn; nothing here hangs on a box's anchors.
#ifndef LINESCOPE_TEXTBOX_H
#define LINESCOPE_TEXTBOX_H

#include <qcustomplot.h>

#include <QStaticText>

class TextBox : public QCPItemText
{
    Q_OBJECT

public:
    explicit TextBox(QCustomPlot *plot);

protected:
    void draw(QCPPainter *painter) override;

private:
    // The text, laid out in the font it is drawn in.
    const QStaticText &Laid(const QFont &font);

    QString m_laidText;
    QStaticText m_laid;
    QFont m_laidFont;
};

#endif
