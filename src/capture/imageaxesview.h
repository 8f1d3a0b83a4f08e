// A grey image of lines shown whole, scaled to the view, with a pixel axis
// below it and a line axis beside it.
#ifndef LINESCOPE_IMAGEAXESVIEW_H
#define LINESCOPE_IMAGEAXESVIEW_H

#include <QImage>
#include <QWidget>

class ImageAxesView : public QWidget
{
public:
    explicit ImageAxesView(QWidget *parent = nullptr);

    void SetImage(const QImage &image);
    const QImage &Image() const { return m_image; }
    // Where the image is drawn, inside the axes.
    QRect ImageRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void DrawAxis(QPainter &painter, const QRect &image, Qt::Orientation along, int count) const;

    QImage m_image;
};

#endif
