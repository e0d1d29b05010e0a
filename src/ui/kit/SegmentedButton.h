#pragma once

#include <QWidget>

#include <functional>
#include <vector>

class QPushButton;

// A row of joined buttons of which one is picked; picking calls back with its text.
class SegmentedButton : public QWidget {
    Q_OBJECT
public:
    SegmentedButton(QWidget* parent, const QStringList& values, const QString& initial,
                    std::function<void(const QString&)> on_pick);
    QString value() const { return _value; }
    // Picks a value as a click would, calling back.
    void pick(const QString& value);
    QPushButton* segment(const QString& value) const;

private:
    void _restyle();

    std::vector<QPushButton*> _buttons;
    QString _value;
    std::function<void(const QString&)> _on_pick;
};
