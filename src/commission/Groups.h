#pragma once
// The groups in which configurations are compared and written.

#include <QString>
#include <cstdint>
#include <initializer_list>

enum class Group : uint8_t {
    System, // NetID, stations per COM port
    Com1,
    Com2,
    Bus, // the master's MAC ID and the baud rate
    Devices,
    InputMap,
    OutputMap,
    Information, // what the gateway reports but no request sets: never written
};

// The writable groups, in the order they are shown. A write sends them in an
// order of its own (see WritePlan).
constexpr Group WritableGroups[] = {Group::System,  Group::Com1,     Group::Com2,     Group::Bus,
                                    Group::Devices, Group::InputMap, Group::OutputMap};

// "Devices", "Input map", "COM1", "Bus", "System", "Information".
QString GroupName(Group g);
// The same for machines: "devices", "input-map", "com1", ...
QString GroupKey(Group g);

class GroupSet {
public:
    constexpr GroupSet() = default;
    constexpr GroupSet(std::initializer_list<Group> groups) {
        for (Group g : groups)
            bits |= Bit(g);
    }
    static constexpr GroupSet All() {
        GroupSet s;
        for (Group g : WritableGroups)
            s.bits |= Bit(g);
        return s;
    }

    constexpr bool Has(Group g) const { return bits & Bit(g); }
    constexpr bool Empty() const { return bits == 0; }
    constexpr void Add(Group g) { bits |= Bit(g); }
    constexpr void Remove(Group g) { bits &= ~Bit(g); }
    constexpr GroupSet operator&(GroupSet o) const { return FromBits(bits & o.bits); }
    constexpr GroupSet operator|(GroupSet o) const { return FromBits(bits | o.bits); }
    constexpr bool operator==(const GroupSet &) const = default;

    // "COM1, Devices, Input map", in the order shown
    QString Names() const;

private:
    static constexpr uint16_t Bit(Group g) { return uint16_t(1u << unsigned(g)); }
    static constexpr GroupSet FromBits(uint16_t b) {
        GroupSet s;
        s.bits = b;
        return s;
    }
    uint16_t bits = 0;
};
