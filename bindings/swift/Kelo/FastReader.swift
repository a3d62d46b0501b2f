import Foundation
import KeloNumbers

/// Reads a command's event array straight from the library's bytes: the
/// "progress" event, which nearly every fix answers, field by field into its
/// struct, and the "route" event's long arrays (shape and distances); every
/// other event, and the route's maneuvers and stops, through `JSONDecoder`. Any text it does not
/// expect sends the whole array to `JSONDecoder`, which gives the same
/// events (the tests compare both on every event of real drives).
enum EventReader {
    static func decode(_ text: UnsafePointer<CChar>, count: Int, decoder: JSONDecoder) throws -> [Event] {
        let bytes = UnsafeRawPointer(text).assumingMemoryBound(to: UInt8.self)
        if let events = fast(UnsafeBufferPointer(start: bytes, count: count), text, decoder) { return events }
        return try decoder.decode([Event].self,
                                  from: Data(bytesNoCopy: UnsafeMutableRawPointer(mutating: text), count: count,
                                             deallocator: .none))
    }

    /// A route object (`kelo_route_parse`), read as the "route" event's.
    static func route(_ text: UnsafePointer<CChar>, count: Int) throws -> Route {
        let bytes = UnsafeRawPointer(text).assumingMemoryBound(to: UInt8.self)
        var r = Reader(b: UnsafeBufferPointer(start: bytes, count: count), text: text)
        if let route = r.route(), r.atEnd { return route }
        return try JSONDecoder().decode(Route.self, from: Data(bytesNoCopy: UnsafeMutableRawPointer(mutating: text),
                                                               count: count, deallocator: .none))
    }

    /// The events as read here, or nil for the text `JSONDecoder` reads.
    static func fast(_ b: UnsafeBufferPointer<UInt8>, _ text: UnsafePointer<CChar>,
                     _ decoder: JSONDecoder) -> [Event]? {
        var r = Reader(b: b, text: text)
        guard r.eat(UInt8(ascii: "[")) else { return nil }
        var events: [Event] = []
        if r.eat(UInt8(ascii: "]")) { return r.atEnd ? events : nil }
        repeat {
            if r.startsWith(progressStart) {
                guard let e = r.progressEvent() else { return nil }
                events.append(.progress(e))
            } else if r.startsWith(routeStart) {
                guard let e = r.routeEvent() else { return nil }
                events.append(.route(e))
            } else {
                let start = r.i
                guard r.skipValue() else { return nil }
                let slice = Data(bytesNoCopy: UnsafeMutableRawPointer(mutating: b.baseAddress! + start),
                                 count: r.i - start, deallocator: .none)
                guard let e = try? decoder.decode(Event.self, from: slice) else { return nil }
                events.append(e)
            }
        } while r.eat(UInt8(ascii: ","))
        return r.eat(UInt8(ascii: "]")) && r.atEnd ? events : nil
    }

    static let progressStart = Array("{\"progress\":".utf8)
    static let routeStart = Array("{\"route\":".utf8)
}

/// An object's key, matched against the names the engine writes without
/// making a String of it.
private struct Key {
    let start: UnsafePointer<UInt8>
    let count: Int

    static func ~= (name: StaticString, key: Key) -> Bool {
        name.utf8CodeUnitCount == key.count && memcmp(name.utf8Start, key.start, key.count) == 0
    }
}

/// A cursor over compact JSON text (the library writes no spaces).
private struct Reader {
    let b: UnsafeBufferPointer<UInt8>
    let text: UnsafePointer<CChar>
    var i = 0

    var atEnd: Bool { i == b.count }

    func peek() -> UInt8 { i < b.count ? b[i] : 0 }

    mutating func eat(_ c: UInt8) -> Bool {
        guard peek() == c else { return false }
        i += 1
        return true
    }

    func startsWith(_ s: [UInt8]) -> Bool {
        guard i + s.count <= b.count else { return false }
        for k in 0..<s.count where b[i + k] != s[k] { return false }
        return true
    }

    mutating func literal(_ s: StaticString) -> Bool {
        let n = s.utf8CodeUnitCount
        guard i + n <= b.count, memcmp(b.baseAddress! + i, s.utf8Start, n) == 0 else { return false }
        i += n
        return true
    }

    /// A string without escapes (ids and names the engine writes rarely have
    /// any); nil for one with escapes, which the slow path reads.
    mutating func string() -> String? {
        guard eat(UInt8(ascii: "\"")) else { return nil }
        let start = i
        while i < b.count {
            let c = b[i]
            if c == UInt8(ascii: "\"") {
                let s = String(decoding: UnsafeBufferPointer(rebasing: b[start..<i]), as: UTF8.self)
                i += 1
                return s
            }
            if c == UInt8(ascii: "\\") { return nil }
            i += 1
        }
        return nil
    }

    /// The key of an object member with its colon (a key with escapes is a fault).
    mutating func key() -> Key? {
        guard eat(UInt8(ascii: "\"")) else { return nil }
        let start = i
        while i < b.count, b[i] != UInt8(ascii: "\""), b[i] != UInt8(ascii: "\\") { i += 1 }
        guard eat(UInt8(ascii: "\"")), eat(UInt8(ascii: ":")) else { return nil }
        return Key(start: b.baseAddress! + start, count: i - 2 - start)
    }

    /// A number, or null (not finite) as nil; `.none` at a fault.
    mutating func number() -> Double?? {
        if literal("null") { return .some(nil) }
        var end: UnsafePointer<CChar>? = nil
        let v = kelo_swift_read_double(text + i, text + b.count, &end)
        guard let end, end > text + i else { return .none }
        i = end - text
        return .some(v)
    }

    mutating func unsigned() -> UInt64? {
        var v: UInt64 = 0, digits = 0
        while i < b.count, b[i] >= 48, b[i] <= 57 {
            let (m, o1) = v.multipliedReportingOverflow(by: 10)
            let (s, o2) = m.addingReportingOverflow(UInt64(b[i] - 48))
            if o1 || o2 { return nil }
            v = s
            i += 1
            digits += 1
        }
        // A fraction or exponent is not an integer: leave it to the slow path.
        guard digits > 0, peek() != UInt8(ascii: "."), peek() != UInt8(ascii: "e"),
              peek() != UInt8(ascii: "E") else { return nil }
        return v
    }

    mutating func bool() -> Bool? {
        if literal("true") { return true }
        if literal("false") { return false }
        return nil
    }

    /// Skips one value; false at a fault.
    mutating func skipValue() -> Bool {
        var depth = 0
        repeat {
            switch peek() {
            case UInt8(ascii: "{"), UInt8(ascii: "["):
                depth += 1
                i += 1
                continue
            case UInt8(ascii: "}"), UInt8(ascii: "]"):
                depth -= 1
                i += 1
            case UInt8(ascii: "\""):
                i += 1
                while i < b.count, b[i] != UInt8(ascii: "\"") { i += b[i] == UInt8(ascii: "\\") ? 2 : 1 }
                guard i < b.count else { return false }
                i += 1
            case UInt8(ascii: ","), UInt8(ascii: ":"):
                i += 1
                continue
            case 0:
                return false
            default:
                while i < b.count, !",:]}".utf8.contains(b[i]) { i += 1 }
            }
        } while depth > 0
        return depth == 0
    }

    /// The number of elements of the array ahead, which holds no array or
    /// object (a route's distances): its commas, counted without reading it.
    func flatCount() -> Int {
        var k = i + 1, commas = 0
        while k < b.count, b[k] != UInt8(ascii: "]") {
            if b[k] == UInt8(ascii: ",") { commas += 1 }
            k += 1
        }
        return k == i + 1 ? 0 : commas + 1
    }

    /// The next value through JSONDecoder (lanes and signs, maneuvers, stops).
    mutating func decoded<T: Decodable>(_ type: T.Type) -> T? {
        let start = i
        guard skipValue() else { return nil }
        let slice = Data(bytesNoCopy: UnsafeMutableRawPointer(mutating: b.baseAddress! + start),
                         count: i - start, deallocator: .none)
        return try? JSONDecoder().decode(T.self, from: slice)
    }

    /// Any JSON value.
    mutating func jsonValue() -> JSONValue? { decoded(JSONValue.self) }

    /// A string, also one with escapes.
    mutating func anyString() -> String? {
        let start = i
        if let s = string() { return s }
        i = start
        return decoded(String.self)
    }

    /// Members of an object: calls `member` with each key; false at a fault.
    mutating func object(_ member: (inout Reader, Key) -> Bool) -> Bool {
        guard eat(UInt8(ascii: "{")) else { return false }
        if eat(UInt8(ascii: "}")) { return true }
        repeat {
            guard let k = key(), member(&self, k) else { return false }
        } while eat(UInt8(ascii: ","))
        return eat(UInt8(ascii: "}"))
    }

    /// An array's elements, each read by `element` (nil: a fault).
    mutating func list<T>(capacity: Int = 0, _ element: (inout Reader) -> T?) -> [T]? {
        var list: [T] = []
        list.reserveCapacity(capacity)
        let ok = array { r in
            guard let e = element(&r) else { return false }
            list.append(e)
            return true
        }
        return ok ? list : nil
    }

    mutating func array(_ element: (inout Reader) -> Bool) -> Bool {
        guard eat(UInt8(ascii: "[")) else { return false }
        if eat(UInt8(ascii: "]")) { return true }
        repeat {
            guard element(&self) else { return false }
        } while eat(UInt8(ascii: ","))
        return eat(UInt8(ascii: "]"))
    }

    /// An event of one field besides its type: {"NAME":...,"type":"NAME"}.
    mutating func event<T>(_ name: StaticString, _ quoted: StaticString, _ read: (inout Reader) -> T?) -> T? {
        var value: T?, typed = false
        let ok = object { r, k in
            if name ~= k { value = read(&r); return value != nil }
            if "type" ~= k { typed = r.literal(quoted); return typed }
            return false
        }
        return ok && typed ? value : nil
    }

    mutating func progressEvent() -> ProgressEvent? {
        event("progress", "\"progress\"") { r in r.progress() }.map { ProgressEvent(progress: $0) }
    }

    mutating func progress() -> Progress? {
        var alongLegM, legLeftM, legLeftS, runLeftM, runLeftS, toNext, speedLimit: Double??
        var leg, maneuver: UInt64?
        var calm, estimated: Bool?
        var lanes, sign: JSONValue?
        var hint: ReturnHint?, roadName: String?, snapped: Snap?
        var etas: [Double?]?, states: [StopStateEntry]?
        let ok = object { r, k in
            switch k {
            case "along_leg_m": alongLegM = r.number(); return alongLegM != nil
            case "calm": calm = r.bool(); return calm != nil
            case "estimated": estimated = r.bool(); return estimated != nil
            case "lanes": lanes = r.jsonValue(); return lanes != nil
            case "leg": leg = r.unsigned(); return leg != nil
            case "leg_left_m": legLeftM = r.number(); return legLeftM != nil
            case "leg_left_s": legLeftS = r.number(); return legLeftS != nil
            case "maneuver": maneuver = r.unsigned(); return maneuver != nil
            case "return_to_route": hint = r.returnHint(); return hint != nil
            case "road_name": roadName = r.string(); return roadName != nil
            case "run_left_m": runLeftM = r.number(); return runLeftM != nil
            case "run_left_s": runLeftS = r.number(); return runLeftS != nil
            case "sign": sign = r.jsonValue(); return sign != nil
            case "snapped": snapped = r.snap(); return snapped != nil
            case "speed_limit_kph":
                // Absent when unknown; a null would read back as absent.
                guard let v = r.number(), let v else { return false }
                speedLimit = v
                return true
            case "stop_etas_s":
                etas = r.list(capacity: 8) { r in r.number() }
                return etas != nil
            case "stop_states":
                states = r.list(capacity: 8) { r in
                    var id: String?, state: String?
                    guard r.object({ r, k in
                        switch k {
                        case "id": id = r.string(); return id != nil
                        case "state": state = r.string(); return state != nil
                        default: return false
                        }
                    }), let id, let state else { return nil }
                    return StopStateEntry(id: id, state: StopState(rawValue: state))
                }
                return states != nil
            case "to_next_maneuver_m": toNext = r.number(); return toNext != nil
            default: return false
            }
        }
        guard ok, let alongLegM, let leg, let legLeftM, let legLeftS, let maneuver, let runLeftM,
              let runLeftS, let snapped, let etas, let states, let toNext else { return nil }
        return Progress(alongLegM: alongLegM, calm: calm, estimated: estimated, lanes: lanes, leg: leg,
                        legLeftM: legLeftM, legLeftS: legLeftS, maneuver: maneuver, returnToRoute: hint,
                        roadName: roadName, runLeftM: runLeftM, runLeftS: runLeftS, sign: sign,
                        snapped: snapped, speedLimitKph: speedLimit ?? nil, stopEtasS: etas,
                        stopStates: states, toNextManeuverM: toNext)
    }

    mutating func snap() -> Snap? {
        var against: Bool?, alongM, bearing, offM: Double??, point: LngLat?, seg: UInt64?
        let ok = object { r, k in
            switch k {
            case "against": against = r.bool(); return against != nil
            case "along_m": alongM = r.number(); return alongM != nil
            case "bearing": bearing = r.number(); return bearing != nil
            case "off_m": offM = r.number(); return offM != nil
            case "point": point = r.lngLat(); return point != nil
            case "seg": seg = r.unsigned(); return seg != nil
            default: return false
            }
        }
        guard ok, let against, let alongM, let bearing, let offM, let point, let seg else { return nil }
        return Snap(against: against, alongM: alongM, bearing: bearing, offM: offM, point: point, seg: seg)
    }

    /// An object of two numbers (null: nil) under these keys.
    mutating func twoNumbers(_ a: StaticString, _ b: StaticString) -> (Double?, Double?)? {
        var x, y: Double??
        let ok = object { r, k in
            if a ~= k { x = r.number(); return x != nil }
            if b ~= k { y = r.number(); return y != nil }
            return false
        }
        guard ok, let x, let y else { return nil }
        return (x, y)
    }

    mutating func lngLat() -> LngLat? {
        guard let (lat, lng) = twoNumbers("lat", "lng") else { return nil }
        return LngLat(lng: lng ?? .nan, lat: lat ?? .nan)
    }

    mutating func returnHint() -> ReturnHint? {
        guard let (bearing, distance) = twoNumbers("bearing_deg", "distance_m") else { return nil }
        return ReturnHint(bearingDeg: bearing, distanceM: distance)
    }

    mutating func routeEvent() -> RouteEvent? {
        event("route", "\"route\"") { r in r.route() }.map { RouteEvent(route: $0) }
    }

    mutating func route() -> Route? {
        var language: String?, legs: [Leg]?, lengthM, timeS: Double??, stops: [RouteStop]?
        var traffic: JSONValue?
        let ok = object { r, k in
            switch k {
            case "language": language = r.anyString(); return language != nil
            case "legs": legs = r.list { r in r.leg() }; return legs != nil
            case "length_m": lengthM = r.number(); return lengthM != nil
            case "stops": stops = r.decoded([RouteStop].self); return stops != nil
            case "time_s": timeS = r.number(); return timeS != nil
            case "traffic": traffic = r.jsonValue(); return traffic != nil
            default: return false
            }
        }
        guard ok, let language, let legs, let lengthM, let stops, let timeS, let traffic else { return nil }
        return Route(language: language, legs: legs, lengthM: lengthM, stops: stops, timeS: timeS, traffic: traffic)
    }

    mutating func leg() -> Leg? {
        var cum: [Double]?, lengthM, timeS: Double??, maneuvers: [Maneuver]?, shape: [LngLat]?
        var names: [NameSpan]?, speedLimits: [SpeedLimitSpan]?, tunnels: [TunnelSpan]?
        let ok = object { r, k in
            switch k {
            case "cum":
                cum = r.list(capacity: r.flatCount()) { r in r.number().map { $0 ?? .nan } }
                return cum != nil
            case "length_m": lengthM = r.number(); return lengthM != nil
            case "maneuvers": maneuvers = r.decoded([Maneuver].self); return maneuvers != nil
            case "names": names = r.decoded([NameSpan].self); return names != nil
            case "shape":
                // One point per distance, and the distances come first.
                shape = r.list(capacity: cum?.count ?? 0) { r in
                    guard r.eat(UInt8(ascii: "[")), let lng = r.number(), r.eat(UInt8(ascii: ",")),
                          let lat = r.number(), r.eat(UInt8(ascii: "]")) else { return nil }
                    return LngLat(lng: lng ?? .nan, lat: lat ?? .nan)
                }
                return shape != nil
            case "speed_limits": speedLimits = r.decoded([SpeedLimitSpan].self); return speedLimits != nil
            case "time_s": timeS = r.number(); return timeS != nil
            case "tunnels": tunnels = r.decoded([TunnelSpan].self); return tunnels != nil
            default: return false
            }
        }
        guard ok, let cum, let lengthM, let maneuvers, let shape, let timeS else { return nil }
        return Leg(cum: cum, lengthM: lengthM, maneuvers: maneuvers, names: names, shape: shape,
                   speedLimits: speedLimits, timeS: timeS, tunnels: tunnels)
    }
}
