#pragma once

#include <QAbstractSpinBox>

#include <functional>
#include <optional>

// The deck-count field of the settings window. Unlike QSpinBox it keeps whatever is typed
// (20, 0, nothing, a word): the settings window limits the number only when it reads it,
// and tells an empty or non-numeric field apart from a number. Stepping (arrow buttons,
// Up/Down keys) moves within the bounds; any change of the text, typed or stepped, calls
// on_change.
class CountSpinBox : public QAbstractSpinBox {
    Q_OBJECT
public:
    CountSpinBox(QWidget* parent, int lowest, int highest);

    // The typed whole number (a decimal one is cut to its whole part), unlimited; none
    // when the field does not hold a number.
    std::optional<long long> number() const;
    void set_number(long long value);
    void set_text(const QString& text);

    void stepBy(int steps) override;
    std::function<void()> on_change;

protected:
    StepEnabled stepEnabled() const override;
    // Draws the arrows: a style sheet that colours the buttons leaves them blank.
    void paintEvent(QPaintEvent* event) override;

private:
    int _lowest;
    int _highest;
};
