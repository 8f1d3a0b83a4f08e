#include "chart/textbox.h"

#include <QTextOption>

#include <cmath>

TextBox::TextBox(QCustomPlot *plot) : QCPItemText(plot)
{
    m_laid.setTextFormat(Qt::PlainText);
    m_laid.setPerformanceHint(QStaticText::AggressiveCaching);
}

// A plain static text runs on over a line feed, and breaks at a line
// separator. Lines other than left-aligned are aligned within the widest,
// which a first layout finds: such a text is laid out twice.
const QStaticText &TextBox::Laid(const QFont &font)
{
    if (m_laidText == mText && m_laidFont == font && m_laid.textOption().alignment() == mTextAlignment)
        return m_laid;
    m_laidText = mText;
    m_laid.setText(QString(mText).replace('\n', QChar::LineSeparator));
    m_laid.setTextWidth(-1);
    QTextOption option(mTextAlignment);
    option.setWrapMode(QTextOption::NoWrap);
    m_laid.setTextOption(option);
    m_laid.prepare(QTransform(), font);
    if (!(mTextAlignment & Qt::AlignLeft)) {
        m_laid.setTextWidth(std::ceil(m_laid.size().width()));
        m_laid.prepare(QTransform(), font);
    }
    m_laidFont = font;
    return m_laid;
}

// As QCPItemText draws: the box placed by its position's alignment, the
// text within its padding, nothing drawn where the box lies outside the
// item's clip.
void TextBox::draw(QCPPainter *painter)
{
    if (!qFuzzyIsNull(mRotation)) {
        QCPItemText::draw(painter);
        return;
    }
    QFont font = mainFont();
    font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::PreferNoShaping));
    const QStaticText &laid = Laid(font);
    const QPointF position = this->position->pixelPosition();
    QTransform transform = painter->transform();
    transform.translate(position.x(), position.y());

    QRect textRect(0, 0, int(std::ceil(laid.size().width())), int(std::ceil(laid.size().height())));
    QRect boxRect = textRect.adjusted(-mPadding.left(), -mPadding.top(), mPadding.right(), mPadding.bottom());
    const QPoint boxCorner = getTextDrawPoint(QPointF(0, 0), boxRect, mPositionAlignment).toPoint();
    boxRect.moveTopLeft(boxCorner);
    textRect.moveTopLeft(boxCorner + QPoint(mPadding.left(), mPadding.top()));
    const int clipPad = int(std::ceil(mainPen().widthF()));
    const QRect drawn = boxRect.adjusted(-clipPad, -clipPad, clipPad, clipPad);
    if (!transform.mapRect(drawn).intersects(painter->transform().mapRect(clipRect())))
        return;

    painter->setTransform(transform);
    const QBrush brush = mainBrush();
    const QPen pen = mainPen();
    if ((brush.style() != Qt::NoBrush && brush.color().alpha() != 0) || (pen.style() != Qt::NoPen && pen.color().alpha() != 0)) {
        painter->setPen(pen);
        painter->setBrush(brush);
        painter->drawRect(boxRect);
    }
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(mainColor()));
    painter->setFont(font);
    painter->drawStaticText(textRect.topLeft(), laid);
}
