#include "ui/deck/ClipListModel.h"
#include "ui/deck/QueueListModel.h"

#include <gtest/gtest.h>

namespace {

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

} // namespace
