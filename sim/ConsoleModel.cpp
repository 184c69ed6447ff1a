/*
 * Simulates the console as a state machine. feed gathers typed characters into a line; each
 * carriage return counts as one exchange, and the trimmed line goes to handleLine, which moves
 * between the Top, Eeprom and Editing modes and returns the next prompt. The fault settings are
 * compared with the exchange count, so a test can silence a chosen answer, drop its arrow or show
 * a bad value. The EEPROM is one flat array indexed block*BlockSize+address, filled from
 * patternImage and optionally overwritten by loadImage.
 */
#include "ConsoleModel.h"

#include <QFile>
#include <QSaveFile>

namespace gxsim {

namespace {

// Accepts only digits with no sign or blanks. At most five digits, so v stays below 100000 and
// cannot overflow before the max check; "007" reads as 7.
bool ParseNumber(const QByteArray &text, int max, int *out) {
    if (text.isEmpty() || text.size() > 5) return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v > max) return false;
    *out = v;
    return true;
}

const char Help[] = "Commands: use eeprom, quit\r\n"
                    "EEPROM mode: block n (0-31), e a (0-255), quit\r\n"
                    "Editing: a value 0-255 stores it, Enter keeps it, . ends\r\n";

} // namespace

ConsoleModel::ConsoleModel() : m_eeprom(patternImage()) {}

QByteArray ConsoleModel::patternImage() {
    QByteArray image(EepromSize, '\0');
    for (int i = 0; i < EepromSize; ++i)
        image[i] = char((i * 7 + i / BlockSize * 31 + 0x5A) & 0xFF);
    return image;
}

void ConsoleModel::clearFaults() {
    m_silenceAfter = m_noArrowAt = m_badValueAt = 0;
    m_badValue.clear();
    m_stuckBlock = m_stuckAddress = -1;
}

bool ConsoleModel::loadImage(const QString &path, QString *error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = f.errorString();
        return false;
    }
    // Reading one byte beyond EepromSize shows a file is too large without reading all of it.
    const QByteArray bytes = f.read(EepromSize + 1);
    if (bytes.size() > EepromSize) {
        if (error) *error = QStringLiteral("larger than %1 bytes").arg(EepromSize);
        return false;
    }
    m_eeprom.replace(0, bytes.size(), bytes);
    return true;
}

bool ConsoleModel::saveImage(const QString &path, QString *error) const {
    QSaveFile f(path);
    // QSaveFile replaces the target only on commit, so a failed write leaves the old file in
    // place.
    if (f.open(QIODevice::WriteOnly) && f.write(m_eeprom) == m_eeprom.size() && f.commit())
        return true;
    if (error) *error = f.errorString();
    return false;
}

QByteArray ConsoleModel::editPrompt() const {
    QByteArray value = QByteArray::number(byteAt(m_block, m_address));
    // By the time handleLine builds this prompt, feed has already appended the current line, so
    // m_badValueAt = n matches the answer to line n.
    if (m_badValueAt > 0 && exchanges() == m_badValueAt) value = m_badValue;
    return "B(" + QByteArray::number(m_address) + ")=" + value + "-->";
}

ConsoleModel::Output ConsoleModel::feed(char c) {
    Output out;
    // Once exchanges reaches the threshold, nothing more is echoed or answered, but lines are
    // still appended, so the count keeps growing.
    if (m_silenceAfter > 0 && exchanges() >= m_silenceAfter) {
        // A hung console: the line is still counted, nothing comes back.
        if (c == '\r') m_lines.append(m_line);
        if (c == '\r') m_line.clear();
        return out;
    }
    switch (c) {
    case '\r': {
        if (m_echo) out.Echo = "\r\n";
        const QByteArray line = m_line;
        m_line.clear();
        m_lines.append(line);
        out.Answer = handleLine(line.trimmed());
        if (m_noArrowAt > 0 && exchanges() == m_noArrowAt) out.Answer.replace("-->", "");
        return out;
    }
    // A line feed is ignored, so CR LF ends only one line.
    case '\n':
        return out;
    case '\b':
    case 127:
        if (!m_line.isEmpty()) {
            m_line.chop(1);
            if (m_echo) out.Echo = "\b \b";
        }
        return out;
    default:
        // Characters past MaxLine are dropped and not echoed.
        if (m_line.size() < MaxLine) {
            m_line += c;
            if (m_echo) out.Echo = QByteArray(1, c);
        }
        return out;
    }
}

QByteArray ConsoleModel::handleLine(const QByteArray &line) {
    const QByteArray lower = line.toLower();
    switch (m_mode) {
    case Mode::Top:
        if (lower.isEmpty() || lower == "quit") return topPrompt();
        if (lower == "use eeprom") {
            m_mode = Mode::Eeprom;
            return "EEPROM mode\r\n" + eepromPrompt();
        }
        if (lower == "help" || lower == "?") return Help + topPrompt();
        return "Unknown command\r\n" + topPrompt();

    case Mode::Eeprom: {
        if (lower.isEmpty() || lower == ".") return eepromPrompt();
        if (lower == "quit") {
            m_mode = Mode::Top;
            leftEepromMode = true;
            return topPrompt();
        }
        if (lower == "help" || lower == "?") return Help + eepromPrompt();
        // simplified collapses repeated blanks, so "block   3" still splits into two words.
        const QList<QByteArray> words = lower.simplified().split(' ');
        int n = 0;
        if (words.size() == 2 && words[0] == "block") {
            if (!ParseNumber(words[1], BlockCount - 1, &n)) return "Bad block\r\n" + eepromPrompt();
            m_block = n;
            return eepromPrompt();
        }
        if (words.size() == 2 && words[0] == "e") {
            if (!ParseNumber(words[1], BlockSize - 1, &n))
                return "Bad address\r\n" + eepromPrompt();
            m_address = n;
            m_mode = Mode::Editing;
            return editPrompt();
        }
        return "Unknown command\r\n" + eepromPrompt();
    }

    case Mode::Editing: {
        if (lower == ".") {
            m_mode = Mode::Eeprom;
            return eepromPrompt();
        }
        int v = 0;
        // An empty line keeps the byte and just moves on to the next address.
        if (!lower.isEmpty()) {
            if (!ParseNumber(lower, 255, &v)) return "Bad value\r\n" + editPrompt();
            // A stuck cell accepts the value and advances the address, but memory and dirty stay
            // unchanged.
            const bool stuck = m_block == m_stuckBlock && m_address == m_stuckAddress;
            if (!stuck && byteAt(m_block, m_address) != v) {
                setByte(m_block, m_address, quint8(v));
                dirty = true;
            }
        }
        // After address 255, editing returns to EEPROM mode: "e 254" followed by two Enters ends
        // at "EEPROM]".
        if (++m_address < BlockSize) return editPrompt();
        m_mode = Mode::Eeprom;
        return eepromPrompt();
    }
    }
    return {};
}

} // namespace gxsim
