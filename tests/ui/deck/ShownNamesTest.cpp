/*
 * Follows a clip name holding an invisible direction control through the clip list, the queue and
 * the delete question. What people read has the control replaced by a visible mark, while the
 * list's name role still gives the exact bytes.
 */
#include "ui/deck/ClipListModel.h"
#include "ui/deck/DeckPanel.h"
#include "ui/deck/PanelHost.h"
#include "ui/deck/QueueListModel.h"
#include "ui/kit/MessageBox.h"

#include <gtest/gtest.h>

namespace {

// The three escaped bytes are the UTF-8 form of U+202E, right-to-left override.
const std::string POSING = "W1-\xE2\x80\xAEvom.mp4"; // shows as "W1-4pm.mov" where it is rendered as is

TEST(ShownNames, TheListAndTheQueueShowDirectionControlsAsMarksAndKeepTheNameExact)
{
    ClipListModel model;
    model.set_clips({ClipEntry{7, POSING, "00:00:10:00"}});
    const QModelIndex row = model.index(0);
    EXPECT_EQ(model.data(row, Qt::DisplayRole).toString(), QString::fromUtf8("7  W1-\u2039RLO\u203Avom.mp4"));
    EXPECT_EQ(model.data(row, ClipListModel::NameRole).toString().toStdString(), POSING);
    EXPECT_EQ(QueueListModel::row_name(POSING), QString::fromUtf8("W1-\u2039RLO\u203Avom.mp4"));
}

// The delete question names the file it deletes as the list shows it, marks and all.
TEST(ShownNames, TheDeleteQuestionShowsTheMarks)
{
    class NoHost : public PanelHost {
    } host;
    // Cleared first, so that the box looked at below can only come from this test's delete.
    MessageBox::reset_for_tests();
    DeckPanel panel(nullptr, QStringLiteral("Deck 1"), std::make_shared<HyperDeck>("127.0.0.1", 1), &host);
    panel.controller().show_loaded_clips({ClipEntry{7, POSING, "00:00:10:00"}});
    // The delete acts on the selected clip, so the list has to be filled and a row selected before
    // it.
    panel.controller().select_clip(0, false);
    panel.delete_selected_clip();
    ASSERT_TRUE(MessageBox::last_shown());
    EXPECT_TRUE(MessageBox::last_shown()->text.contains(QString::fromUtf8("W1-\u2039RLO\u203Avom.mp4")));
    EXPECT_FALSE(MessageBox::last_shown()->text.contains(QString::fromStdString(POSING)));
}

} // namespace
