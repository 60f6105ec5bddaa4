// The send queue against a model of its rules written apart from it: random pushes, takes of
// random sizes, drops and ticket questions, from fixed seeds, compared step by step. The model
// keeps whole texts in a plain list and checks the position-command form by hand, so a fault
// shared by the queue and the board protocol's parser would still show here.
#include "SendQueue.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using kxlink::SendQueue;

namespace {

// "#ccPpppp!" with channel 00..15 and position 0500..2500, exactly 9 bytes.
std::optional<int> channelOf(const std::string &text) {
    if (text.size() != 9 || text[0] != '#' || text[3] != 'P' || text[8] != '!')
        return std::nullopt;
    for (int i : {1, 2, 4, 5, 6, 7})
        if (text[std::size_t(i)] < '0' || text[std::size_t(i)] > '9')
            return std::nullopt;
    const int channel = std::stoi(text.substr(1, 2));
    const int position = std::stoi(text.substr(4, 4));
    if (channel > 15 || position < 500 || position > 2500)
        return std::nullopt;
    return channel;
}

struct ModelText {
    std::string bytes;
    std::optional<int> channel;
    std::vector<uint32_t> tickets;
};

class Model {
public:
    void push(const std::string &text, uint32_t ticket) {
        if (const auto channel = channelOf(text)) {
            // The newest waiting command of this channel since the last other text, not begun.
            for (std::size_t i = m_texts.size(); i-- > 0;) {
                ModelText &t = m_texts[i];
                if (!t.channel || (i == 0 && m_sent > 0))
                    break;
                if (*t.channel == *channel) {
                    t.bytes = text;
                    t.tickets.push_back(ticket);
                    return;
                }
            }
        }
        m_texts.push_back({text, channelOf(text), {ticket}});
    }

    std::string take(std::size_t limit) {
        std::string out;
        while (!m_texts.empty() && out.size() < limit) {
            const std::string &front = m_texts.front().bytes;
            const std::size_t n = std::min(limit - out.size(), front.size() - m_sent);
            out += front.substr(m_sent, n);
            m_sent += n;
            if (m_sent == front.size()) {
                m_texts.erase(m_texts.begin());
                m_sent = 0;
            }
        }
        return out;
    }

    // Everything not begun goes; of a begun text only what closes the frame already on the wire
    // stays: up to its '!', or up to a '#' that would start the next frame.
    std::size_t drop() {
        const std::size_t before = bytes();
        if (m_texts.empty() || m_sent == 0) {
            m_texts.clear();
            m_sent = 0;
            return before;
        }
        ModelText front = m_texts.front();
        m_texts.clear();
        const std::string head = front.bytes.substr(0, m_sent);
        const std::size_t open = head.rfind('#');
        std::size_t keep = 0;
        if (open != std::string::npos && head.find('!', open) == std::string::npos) {
            std::size_t i = m_sent;
            while (i < front.bytes.size() && front.bytes[i] != '!' && front.bytes[i] != '#')
                ++i;
            keep = (i < front.bytes.size() && front.bytes[i] == '!') ? i + 1 - m_sent : i - m_sent;
        }
        if (keep > 0) {
            front.bytes.resize(m_sent + keep);
            m_texts.push_back(front);
        } else {
            m_sent = 0;
        }
        return before - bytes();
    }

    std::size_t bytes() const {
        std::size_t total = 0;
        for (const ModelText &t : m_texts)
            total += t.bytes.size();
        return total - m_sent;
    }
    bool empty() const { return m_texts.empty(); }
    bool waiting(uint32_t ticket) const {
        return std::any_of(m_texts.begin(), m_texts.end(), [&](const ModelText &t) {
            return std::find(t.tickets.begin(), t.tickets.end(), ticket) != t.tickets.end();
        });
    }

private:
    std::vector<ModelText> m_texts;
    std::size_t m_sent = 0;
};

// Texts a user, the runner and the probe send, with near misses of the command form.
std::string randomText(QRandomGenerator &rng) {
    const auto digits = [&](int count, int low, int high) {
        std::string s = std::to_string(rng.bounded(low, high + 1));
        return std::string(std::size_t(std::max(0, count - int(s.size()))), '0') + s;
    };
    switch (rng.bounded(10)) {
    case 0:
        return "#?!";
    case 1: // out of range, or a channel the board does not have
        return "#" + digits(2, 0, 19) + "P" + digits(4, 0, 3000) + "!";
    case 2: { // typed text, possibly with frames inside and half frames
        static const char alphabet[] = "#P!0123456789 ab\r\n";
        std::string s;
        const int length = rng.bounded(1, 20);
        for (int i = 0; i < length; ++i)
            s += alphabet[rng.bounded(int(sizeof alphabet) - 1)];
        return s;
    }
    case 3: // two commands in one text: never merged
        return "#" + digits(2, 0, 15) + "P" + digits(4, 500, 2500) + "!#" + digits(2, 0, 15) + "P" +
               digits(4, 500, 2500) + "!";
    default: // a valid position command on one of a few channels, so replacements are common
        return "#" + digits(2, 0, 3) + "P" + digits(4, 500, 2500) + "!";
    }
}

} // namespace

class TestKxlinkQueueModel : public QObject {
    Q_OBJECT
private slots:
    void agreesWithTheModel_data() {
        QTest::addColumn<quint32>("seed");
        // ORVN_QUEUE_FUZZ_SEEDS runs more seeds (for a longer run by hand).
        const int seeds = qEnvironmentVariableIsSet("ORVN_QUEUE_FUZZ_SEEDS")
                              ? qEnvironmentVariableIntValue("ORVN_QUEUE_FUZZ_SEEDS")
                              : 200;
        for (int s = 1; s <= seeds; ++s)
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(s))) << quint32(s);
    }
    void agreesWithTheModel() {
        QFETCH(quint32, seed);
        QRandomGenerator rng(seed);
        SendQueue queue;
        Model model;
        uint32_t nextTicket = 1;
        std::string wire, modelWire;
        for (int step = 0; step < 2000; ++step) {
            const int what = rng.bounded(100);
            if (what < 55) {
                const std::string text = randomText(rng);
                // As the library gives them: a command replacing a waiting one takes its ticket.
                const uint32_t slot = queue.ticketFor(QByteArray::fromStdString(text));
                const uint32_t ticket = slot != 0 ? slot : nextTicket++;
                queue.push(QByteArray::fromStdString(text), ticket);
                model.push(text, ticket);
            } else if (what < 95) {
                const int limit = rng.bounded(1, 24);
                wire += queue.take(limit).toStdString();
                modelWire += model.take(std::size_t(limit));
            } else {
                QCOMPARE(queue.dropWaiting(), qint64(model.drop()));
            }
            QCOMPARE(wire, modelWire);
            QCOMPARE(queue.bytes(), qint64(model.bytes()));
            QCOMPARE(queue.isEmpty(), model.empty());
            for (int k = 0; k < 4; ++k) {
                const uint32_t ticket = uint32_t(rng.bounded(1, int(nextTicket) + 1));
                QVERIFY2(queue.waiting(ticket) == model.waiting(ticket),
                         qPrintable(QStringLiteral("ticket %1 at step %2").arg(ticket).arg(step)));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestKxlinkQueueModel)
#include "test_kxlink_queue_model.moc"
