#ifndef QLED_H
#define QLED_H

#include <QColor>
#include <QWidget>

// A round indicator lamp: an off look, or an on look in its colour.
class QLed : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool value READ value WRITE setValue)
    Q_PROPERTY(QColor color READ color WRITE setColor)

public:
    explicit QLed(QWidget *parent = nullptr);
    ~QLed() override;

    bool value() const { return m_value; }
    QColor color() const { return m_color; }

public slots:
    void setValue(bool value);
    void setColor(QColor color);
    void toggleValue();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_value;
    QColor m_color;
};

#endif // QLED_H
