/*
 * Draws a round indicator lamp. Each setter stores its state and calls update(), so Qt repaints
 * later and paintEvent draws the lamp from m_value and m_color.
 */
#include "qled.h"

#include <QPainter>
#include <QRadialGradient>

QLed::QLed(QWidget *parent)
    : QWidget(parent)
    , m_value(false)
    , m_color(Qt::red)
{
}

QLed::~QLed() = default;

void QLed::setValue(bool value)
{
    m_value = value;
    update();
}

void QLed::setColor(QColor color)
{
    m_color = color;
    update();
}

void QLed::toggleValue()
{
    m_value = !m_value;
    update();
}

void QLed::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Logical coordinates -50..50 on both axes, origin at the centre.
    painter.setWindow(-50, -50, 100, 100);

    // Two white rings and a dark lower rim give the lamp its bezel.
    painter.setPen(QColor(Qt::white));
    // Arc angles are in sixteenths of a degree: 5670 is about 354 degrees, just short of a full
    // ring.
    painter.drawArc(QRectF(-25, -25, 50, 50), 0, 5670);
    painter.drawArc(QRectF(-32, -33, 66, 66), 0, 5670);
    painter.setPen(QColor(Qt::darkGray));
    painter.drawArc(QRectF(-34, -33, 66, 66), 3400, 3000);

    // The gradient's centre sits up and left of the lamp's, so the white highlight falls on that
    // side.
    QRadialGradient gradient(-8, -8, 20);
    gradient.setColorAt(0.0, Qt::white);
    gradient.setColorAt(1.0, m_value ? m_color : QColor(Qt::lightGray));
    painter.setBrush(gradient);
    // When off, the outline keeps the dark grey pen set for the rim.
    if (m_value)
        painter.setPen(QColor(Qt::black));
    painter.drawEllipse(QRect(-25, -25, 50, 50));
}
