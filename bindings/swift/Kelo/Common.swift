/// A position in degrees. Written by the engine as {"lat","lng"} (stops,
/// snapped points, requests) or as [lng, lat] (the points of a shape).
///
/// A coordinate the engine wrote as null (a number that was not finite) reads
/// as `.nan`, so that a shape of 100,000 points stays 16 bytes a point.
public struct LngLat: Codable, Hashable, Sendable {
    /// Longitude in degrees.
    public var lng: Double
    /// Latitude in degrees.
    public var lat: Double

    public init(lng: Double, lat: Double) {
        self.lng = lng
        self.lat = lat
    }

    enum CodingKeys: String, CodingKey, CaseIterable { case lat, lng }

    public init(from decoder: Decoder) throws {
        let c = try decoder.container(keyedBy: CodingKeys.self)
        lat = try c.decode(Double?.self, forKey: .lat) ?? .nan
        lng = try c.decode(Double?.self, forKey: .lng) ?? .nan
    }

    public func encode(to encoder: Encoder) throws {
        var c = encoder.container(keyedBy: CodingKeys.self)
        try c.encode(lat.finite, forKey: .lat)
        try c.encode(lng.finite, forKey: .lng)
    }
}

/// Declares an open set of names the engine writes: the names known today
/// as constants, and any later one kept as its text (a host should ignore
/// names it does not know rather than fail).
public protocol OpenName: RawRepresentable, Codable, Hashable, Sendable,
    ExpressibleByStringLiteral, CustomStringConvertible where RawValue == String {
    init(rawValue: String)
}

extension OpenName {
    public init(stringLiteral value: String) { self.init(rawValue: value) }
    public var description: String { rawValue }
    public init(from decoder: Decoder) throws {
        self.init(rawValue: try decoder.singleValueContainer().decode(String.self))
    }
    public func encode(to encoder: Encoder) throws {
        var c = encoder.singleValueContainer()
        try c.encode(rawValue)
    }
}

/// The controller's mode.
public struct Mode: OpenName {
    public let rawValue: String
    public init(rawValue: String) { self.rawValue = rawValue }
    /// Nothing to do.
    public static let idle: Mode = "idle"
    /// Waiting for the first route.
    public static let loading: Mode = "loading"
    public static let guiding: Mode = "guiding"
    /// Waiting for a new route while guiding on the old one.
    public static let rerouting: Mode = "rerouting"
    /// The last stop is reached.
    public static let arrived: Mode = "arrived"
    public static let failed: Mode = "failed"
    public static let freeDrive: Mode = "free_drive"
}

/// Where a stop stands.
public struct StopState: OpenName {
    public let rawValue: String
    public init(rawValue: String) { self.rawValue = rawValue }
    /// Not reached yet.
    public static let pending: StopState = "pending"
    /// The "approach" event was given.
    public static let approaching: StopState = "approaching"
    /// Arrived in continuous mode, waiting to be completed or skipped.
    public static let awaiting: StopState = "awaiting"
    public static let done: StopState = "done"
    public static let skipped: StopState = "skipped"
}

/// Why a new route was asked for or taken.
public struct RerouteReason: OpenName {
    public let rawValue: String
    public init(rawValue: String) { self.rawValue = rawValue }
    public static let offRoute: RerouteReason = "off_route"
    public static let stopsChanged: RerouteReason = "stops_changed"
    public static let traffic: RerouteReason = "traffic"
    public static let alternative: RerouteReason = "alternative"
    public static let optionsChanged: RerouteReason = "options_changed"
}

/// What a route request is for.
public struct RoutePurpose: OpenName {
    public let rawValue: String
    public init(rawValue: String) { self.rawValue = rawValue }
    /// The first route of a run.
    public static let start: RoutePurpose = "start"
    /// A new route with a reason.
    public static let reroute: RoutePurpose = "reroute"
    /// The same way with fresh traffic, to find a faster route.
    public static let trafficCheck: RoutePurpose = "traffic_check"
}

/// When a sentence is spoken.
public struct AnnouncementKind: OpenName {
    public let rawValue: String
    public init(rawValue: String) { self.rawValue = rawValue }
    /// Far ahead of the maneuver.
    public static let alert: AnnouncementKind = "alert"
    /// Just before it.
    public static let pre: AnnouncementKind = "pre"
    /// After it, when the next maneuver is far.
    public static let post: AnnouncementKind = "post"
}

/// A road feature a route may avoid.
public struct Avoid: OpenName {
    public let rawValue: String
    public init(rawValue: String) { self.rawValue = rawValue }
    public static let tolls: Avoid = "tolls"
    public static let highways: Avoid = "highways"
    public static let ferries: Avoid = "ferries"
    public static let unpaved: Avoid = "unpaved"
}

/// A stop as the engine writes it back: the record the host gave, with absent
/// optional fields left out.
public struct RouteStop: Codable, Hashable, Sendable {
    /// The stop's pass-through "approach" value, copied as given; nil when none.
    public var approach: JSONValue?
    /// The stop's own approach distance in m; nil when it has none (the option applies).
    public var approachM: Double?
    /// The stop's own arrival radius in m; nil when it has none (the option applies).
    public var arriveM: Double?
    /// Where the stop is.
    public var at: LngLat
    /// The stop's pass-through "extra" object; nil when empty.
    public var extra: [String: JSONValue]?
    /// The stop's identity.
    public var id: String
    /// The stop's end flag as given.
    public var isEnd: Bool
    /// The host's order numbers served at the stop; [] when none.
    public var orderIds: [Int64]
    /// The host's number of the stop; nil when it has none.
    public var stopNumber: Int64?

    enum CodingKeys: String, CodingKey, CaseIterable {
        case approach, approachM = "approach_m", arriveM = "arrive_m", at, extra, id
        case isEnd = "is_end", orderIds = "order_ids", stopNumber = "stop_number"
    }

    public func encode(to encoder: Encoder) throws {
        var c = encoder.container(keyedBy: CodingKeys.self)
        try c.encodeIfPresent(approach, forKey: .approach)
        try c.encodeIfPresent(approachM, forKey: .approachM)
        try c.encodeIfPresent(arriveM, forKey: .arriveM)
        try c.encode(at, forKey: .at)
        try c.encodeIfPresent(extra, forKey: .extra)
        try c.encode(id, forKey: .id)
        try c.encode(isEnd, forKey: .isEnd)
        try c.encode(orderIds, forKey: .orderIds)
        try c.encode(stopNumber, forKey: .stopNumber)
    }
}

/// A stop still ahead, as `Controller.stopsLeft()` lists it: the stop and its state.
public struct StopLeft: Codable, Hashable, Sendable {
    public var stop: RouteStop
    public var state: StopState

    enum CodingKeys: String, CodingKey { case state }

    public init(from decoder: Decoder) throws {
        stop = try RouteStop(from: decoder)
        state = try decoder.container(keyedBy: CodingKeys.self).decode(StopState.self, forKey: .state)
    }

    public func encode(to encoder: Encoder) throws {
        try stop.encode(to: encoder)
        var c = encoder.container(keyedBy: CodingKeys.self)
        try c.encode(state, forKey: .state)
    }
}

extension Double {
    /// The value, or nil when it is not finite (written as null).
    var finite: Double? { isFinite ? self : nil }
}

extension KeyedDecodingContainer {
    /// An array of [lng, lat] points.
    func decodePoints(forKey key: Key) throws -> [LngLat] {
        var list = try nestedUnkeyedContainer(forKey: key)
        var points: [LngLat] = []
        points.reserveCapacity(list.count ?? 0)
        while !list.isAtEnd {
            var p = try list.nestedUnkeyedContainer()
            let lng = try p.decode(Double?.self) ?? .nan
            let lat = try p.decode(Double?.self) ?? .nan
            points.append(LngLat(lng: lng, lat: lat))
        }
        return points
    }

    /// An array of numbers where null (not finite) reads as `.nan`.
    func decodeNumbers(forKey key: Key) throws -> [Double] {
        var list = try nestedUnkeyedContainer(forKey: key)
        var numbers: [Double] = []
        numbers.reserveCapacity(list.count ?? 0)
        while !list.isAtEnd { numbers.append(try list.decode(Double?.self) ?? .nan) }
        return numbers
    }
}

extension KeyedEncodingContainer {
    mutating func encodePoints(_ points: [LngLat], forKey key: Key) throws {
        var list = nestedUnkeyedContainer(forKey: key)
        for p in points {
            var pair = list.nestedUnkeyedContainer()
            try pair.encode(p.lng.finite)
            try pair.encode(p.lat.finite)
        }
    }

    mutating func encodeNumbers(_ numbers: [Double], forKey key: Key) throws {
        var list = nestedUnkeyedContainer(forKey: key)
        for n in numbers { try list.encode(n.finite) }
    }
}
