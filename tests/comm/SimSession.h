#pragma once
// One Get or Send against the in-process simulated decoder, with what a test needs to judge
// how it ended: every write the program made, every question it asked, and the decoder's
// memory afterwards.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "comm/GetSend.h"
#include "comm/MemoryImage.h"
#include "model/TypeRule.h"
#include "sim/DecoderSimulator.h"
#include "sim/SimulatedLink.h"

namespace qeltest {

using Bytes = std::vector<std::uint8_t>;

// The simulated link, with each Write kept apart so frames and acknowledgements can be told
// from each other.
class RecordingLink : public qel::Link {
public:
    explicit RecordingLink(qel::sim::DecoderSimulator &decoder) : inner_(decoder) { inner_.Close(); }

    std::vector<Bytes> writes;

    bool Open() override { return inner_.Open(); }
    void Close() override { inner_.Close(); }
    bool IsOpen() const override { return inner_.IsOpen(); }
    std::string PortName() const override { return inner_.PortName(); }
    void Write(const std::uint8_t *d, std::size_t n) override
    {
        writes.emplace_back(d, d + n);
        inner_.Write(d, n);
    }
    std::size_t Read(std::uint8_t *d, std::size_t n) override
    {
        inner_.SetReadTotalConstant(ReadTotalConstant());
        return inner_.Read(d, n);
    }
    std::size_t InputCount() override { return inner_.InputCount(); }
    void ClearBuffers() override { inner_.ClearBuffers(); }
    std::uint32_t TickCount() override { return inner_.TickCount(); }
    void Idle() override
    {
        inner_.AdvanceMs(1);
        Pump();
    }

private:
    qel::sim::SimulatedLink inner_;
};

struct Question {
    QString title, text, buttons;
    int icon = 0;
};

// Records every question and answers from a list, then with button 1.
struct RecordingPrompter : qel::Prompter {
    std::vector<Question> asked;
    std::deque<int> answers;
    int Ask(const std::string &title, const std::string &text, const std::string &buttons, int icon,
            int) override
    {
        asked.push_back({QString::fromStdString(title), QString::fromStdString(text),
                         QString::fromStdString(buttons), icon});
        if (answers.empty())
            return 1;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
};

// The message an installer must see for each failure, word for word.
inline std::optional<Question> ExpectedMessage(bool get, int result)
{
    switch (result) {
    case 1:
        return Question{"Communication Error",
                        "No response from RUXs4 & QEL.\n\nEnsure correct COM port is selected, RUX is "
                        "setup\ncorrectly and QEL1/2 is wired correctly.",
                        "OK", 3};
    case 2:
        return Question{"Management Code Error",
                        "Incorrect Management Code.\n\nIf QEL1/2 is Series 2 put in program "
                        "mode\notherwise enter correct management code.",
                        "OK", 3};
    case 3: return Question{"Communication Error", "An unknown communication error occured.", "OK", 3};
    case 4: return Question{"Data Error", "Error in received data.\n\nTry again.", "OK", 3};
    case 5:
        if (get)
            return std::nullopt;
        return Question{"Programming Error", "Error programming new codes.\n\nTry again.", "OK", 3};
    case 6:
        if (get)
            return std::nullopt;
        return Question{"Programming Error", "Error programming new settings.\n\nTry again.", "OK", 3};
    case 10:
        if (get)
            return std::nullopt;
        return Question{"Programming Error",
                        "The QEL is a Series 1 and the settings cannot be programmed via this software.",
                        "OK", 3};
    default: return std::nullopt;
    }
}

// The address word of a frame the program wrote, or -1 for an acknowledgement byte.
inline int FrameAddress(const Bytes &w)
{
    if (w.size() == 13)
        return (w[5] << 8) | w[6];
    if (w.size() == 9 || w.size() == 14)
        return (w[1] << 8) | w[2];
    return -1;
}

inline bool IsSeries3(const qel::DecoderModel &m) { return m.Settings.DecoderSeries == 2; }

// Differences between the model's users and the decoder's memory, slot by slot below the
// active count; empty when they agree. Empty slots compare by code only (series 1 writes
// them with their modes, the others leave them erased).
inline QStringList UsersVersusMemory(const qel::UserTable &users, const qel::sim::DecoderMemory &mem,
                                     bool twoDoor)
{
    QStringList diffs;
    for (int i = 0; i < users.ActiveUserCount; ++i) {
        qel::UserSlot fromDecoder;
        qel::DecodeUserRecord(mem.RecordAt(static_cast<std::size_t>(i)), twoDoor, fromDecoder);
        const qel::UserSlot &mine = users[i];
        const bool same = mine.code == fromDecoder.code &&
                          (mine.code.empty() || (mine.output1 == fromDecoder.output1 &&
                                                 (!twoDoor || mine.output2 == fromDecoder.output2)));
        if (!same)
            diffs << QString("slot %1: table '%2' %3/%4, decoder '%5' %6/%7")
                         .arg(i)
                         .arg(QString::fromStdString(mine.code))
                         .arg(mine.output1)
                         .arg(mine.output2)
                         .arg(QString::fromStdString(fromDecoder.code))
                         .arg(fromDecoder.output1)
                         .arg(fromDecoder.output2);
    }
    return diffs;
}

// Door settings of the model against what the decoder holds, for the doors both have (a
// series-1 decoder does not tell its type, so the model may think it has a second door).
inline QStringList DoorsVersusMemory(const qel::DecoderSettings &s, const qel::sim::DecoderMemory &mem,
                                     bool decoderTwoDoor = true)
{
    qel::SettingsBlock block;
    std::copy(mem.Settings.begin(), mem.Settings.end(), block.begin());
    const qel::DecoderSettings held = qel::DecodeSettingsBlock(block, s.DecoderType, s.DecoderSeries);
    QStringList diffs;
    for (int d = 0; d < (qel::IsTwoDoor(s) && decoderTwoDoor ? 2 : 1); ++d)
        if (!(held.OP[d] == s.OP[d]))
            diffs << QString("door %1 differs").arg(d + 1);
    return diffs;
}

} // namespace qeltest
