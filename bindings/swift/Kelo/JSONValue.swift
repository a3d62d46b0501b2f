/// A JSON value held as it came: the pass-through parts of events and inputs
/// (a stop's "extra" and "approach", a route's "traffic", a maneuver's "lanes"
/// and "sign"), which the engine copies without reading them.
///
/// Integers keep all 64 bits (`int` for those that fit `Int64`, `uint` above);
/// other numbers are `double`.
public enum JSONValue: Codable, Hashable, Sendable {
    case null
    case bool(Bool)
    case int(Int64)
    case uint(UInt64)
    case double(Double)
    case string(String)
    case array([JSONValue])
    case object([String: JSONValue])

    public init(from decoder: Decoder) throws {
        let c = try decoder.singleValueContainer()
        if c.decodeNil() {
            self = .null
        } else if let b = try? c.decode(Bool.self) {
            self = .bool(b)
        } else if let i = try? c.decode(Int64.self) {
            self = .int(i)
        } else if let u = try? c.decode(UInt64.self) {
            self = .uint(u)
        } else if let d = try? c.decode(Double.self) {
            self = .double(d)
        } else if let s = try? c.decode(String.self) {
            self = .string(s)
        } else if let a = try? c.decode([JSONValue].self) {
            self = .array(a)
        } else {
            self = .object(try c.decode([String: JSONValue].self))
        }
    }

    public func encode(to encoder: Encoder) throws {
        var c = encoder.singleValueContainer()
        switch self {
        case .null: try c.encodeNil()
        case .bool(let b): try c.encode(b)
        case .int(let i): try c.encode(i)
        case .uint(let u): try c.encode(u)
        case .double(let d): try c.encode(d)
        case .string(let s): try c.encode(s)
        case .array(let a): try c.encode(a)
        case .object(let o): try c.encode(o)
        }
    }

    /// The same value compared as JSON: numbers by value whatever their
    /// form (3, 3.0 and 3e0 are one number), objects whatever their key order.
    public func sameJSON(as other: JSONValue) -> Bool {
        switch (self, other) {
        case (.array(let a), .array(let b)):
            return a.count == b.count && zip(a, b).allSatisfy { $0.sameJSON(as: $1) }
        case (.object(let a), .object(let b)):
            return a.count == b.count
                && a.allSatisfy { key, value in b[key].map { value.sameJSON(as: $0) } ?? false }
        default:
            if let x = numberParts, let y = other.numberParts { return x == y }
            return self == other
        }
    }

    /// A number as an exact integer when it is one, else as a double.
    private var numberParts: NumberParts? {
        switch self {
        case .int(let i): return i >= 0 ? .unsigned(UInt64(i)) : .negative(i)
        case .uint(let u): return .unsigned(u)
        case .double(let d):
            if d == d.rounded(), d >= 0, d < 18446744073709551616.0 { return .unsigned(UInt64(d)) }
            if d == d.rounded(), d < 0, d >= -9223372036854775808.0 { return .negative(Int64(d)) }
            return .double(d)
        default: return nil
        }
    }

    private enum NumberParts: Equatable {
        case unsigned(UInt64), negative(Int64), double(Double)
    }
}
