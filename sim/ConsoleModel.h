#pragma once
// The gateway CPU's text console as it answers on its serial line: a top
// prompt named by the banner ("mPLC-52X_UDP>"), the EEPROM mode ("EEPROM]")
// with "block n" and "e a", and the byte-editing prompt "B(a)=v-->". A pure
// state machine, characters in, characters out; ConsoleSimulator puts it on
// a pseudo-terminal and paces it.

#include <QByteArray>
#include <QList>
#include <QString>

namespace gxsim {

class ConsoleModel {
public:
    static constexpr int BlockSize = 256;
    static constexpr int BlockCount = 32; // an 8 KB EEPROM
    static constexpr int EepromSize = BlockSize * BlockCount;
    static constexpr int MaxLine = 128;

    ConsoleModel();

    // What the console sends for one character it received: the echo comes
    // at once, the answer (after a carriage return) may be delayed.
    struct Output {
        QByteArray Echo;
        QByteArray Answer;
    };
    Output feed(char c);

    // The text before ">" of the top prompt: "mPLC-52X_UDP", "cpu52x" or
    // anything else for a foreign console.
    void setBanner(const QByteArray &banner) { m_banner = banner; }
    QByteArray banner() const { return m_banner; }
    // Whether typed characters are echoed (a carriage return as CR LF).
    void setEcho(bool on) { m_echo = on; }
    bool echo() const { return m_echo; }

    // ---- faults; n counts command lines (carriage returns) from 1 ----
    // Lines after the nth get no echo and no answer.
    void setSilenceAfter(int n) { m_silenceAfter = n; }
    // The answer to line n lacks its "-->".
    void setNoArrowAt(int n) { m_noArrowAt = n; }
    // The byte-editing prompt answering line n shows text as the value.
    void setBadValueAt(int n, const QByteArray &text) {
        m_badValueAt = n;
        m_badValue = text;
    }
    // Writes to this byte are ignored (a cell that no longer takes a value).
    void setStuckByte(int block, int address) {
        m_stuckBlock = block;
        m_stuckAddress = address;
    }
    void clearFaults();

    // The whole EEPROM, block by block.
    QByteArray &eeprom() { return m_eeprom; }
    const QByteArray &eeprom() const { return m_eeprom; }
    quint8 byteAt(int block, int address) const {
        return quint8(m_eeprom.at(block * BlockSize + address));
    }
    void setByte(int block, int address, quint8 v) {
        m_eeprom[block * BlockSize + address] = char(v);
    }
    // A recognisable default content: every byte differs from its neighbours.
    static QByteArray patternImage();
    // Raw image files of up to EepromSize bytes (a shorter file fills the
    // start of the EEPROM and leaves the rest as it was).
    bool loadImage(const QString &path, QString *error);
    bool saveImage(const QString &path, QString *error) const;
    // Set when a byte changed; cleared by the caller.
    bool dirty = false;

    // Command lines received, in order, without the carriage return.
    const QList<QByteArray> &lines() const { return m_lines; }
    int exchanges() const { return int(m_lines.size()); }
    // Whether the console is at its top prompt, in EEPROM mode or editing.
    enum class Mode { Top, Eeprom, Editing };
    Mode mode() const { return m_mode; }
    // True once when the last line left EEPROM mode ("quit").
    bool leftEepromMode = false;

private:
    QByteArray handleLine(const QByteArray &line);
    QByteArray topPrompt() const { return m_banner + '>'; }
    static QByteArray eepromPrompt() { return "EEPROM]"; }
    QByteArray editPrompt() const;

    QByteArray m_banner = "mPLC-52X_UDP";
    bool m_echo = true;
    Mode m_mode = Mode::Top;
    int m_block = 0;
    int m_address = 0;
    QByteArray m_line;
    QByteArray m_eeprom;
    QList<QByteArray> m_lines;

    int m_silenceAfter = 0;
    int m_noArrowAt = 0;
    int m_badValueAt = 0;
    QByteArray m_badValue;
    int m_stuckBlock = -1;
    int m_stuckAddress = -1;
};

} // namespace gxsim
