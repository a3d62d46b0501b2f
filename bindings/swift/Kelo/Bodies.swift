import Foundation

/// A request body the host sends as it is to its service. The typed
/// properties read the keys the engine writes; `json` is the whole body,
/// also the keys the start (or free-drive) parameters' "extra" object merged
/// in. Such a key may replace one of the engine's with a value of another
/// type: its typed property is then nil, and `json` still holds it.
public protocol RequestBody: Codable, Hashable, Sendable {
    /// Every key of the body, as written.
    var json: [String: JSONValue] { get }
}

extension RequestBody {
    /// The body as compact JSON text with its keys in byte order, to send.
    public var jsonText: String {
        let encoder = JSONEncoder()
        encoder.outputFormatting = [.sortedKeys, .withoutEscapingSlashes]
        // A JSONValue always encodes.
        return String(decoding: (try? encoder.encode(json)) ?? Data("{}".utf8), as: UTF8.self)
    }

    public func encode(to encoder: Encoder) throws {
        var c = encoder.singleValueContainer()
        try c.encode(json)
    }
}

extension KeyedDecodingContainer {
    /// A body key that "extra" may have replaced: nil when absent or of another type.
    func lenient<T: Decodable>(_ type: T.Type, _ key: Key) -> T? {
        (try? decodeIfPresent(type, forKey: key)) ?? nil
    }
}

/// Position and heading of the start in a request body.
public struct BodyFrom: Codable, Hashable, Sendable {
    /// Direction of travel in whole degrees (halves away from zero; not reduced
    /// modulo 360); nil when unknown.
    public var heading: Int64?
    /// Latitude in degrees.
    public var lat: Double?
    /// Longitude in degrees.
    public var lng: Double?

    enum CodingKeys: String, CodingKey, CaseIterable { case heading, lat, lng }

    public func encode(to encoder: Encoder) throws {
        var c = encoder.container(keyedBy: CodingKeys.self)
        try c.encodeIfPresent(heading, forKey: .heading)
        try c.encode(lat, forKey: .lat)
        try c.encode(lng, forKey: .lng)
    }
}

/// The request for a service that takes stop ids, costing, traffic and a session.
public struct OpenBody: RequestBody {
    public var json: [String: JSONValue]
    /// Alternative routes wanted, at most 2; nil when none are wanted.
    public var alternatives: Int64?
    /// The avoid words of the request, in order; nil when the list is empty.
    public var avoid: [String]?
    /// Routing profile name.
    public var costing: String?
    /// The start.
    public var from: BodyFrom?
    /// Narrative language tag.
    public var language: String?
    /// Always true.
    public var navAttributes: Bool?
    /// The session token of the last routing answer; nil when the controller holds none.
    public var session: String?
    /// The stops in order.
    public var stops: [Stop]?
    /// "live" when the option live_traffic is on, else "none".
    public var traffic: String?
    /// Always true.
    public var turnLanes: Bool?
    /// Distance units of the narrative.
    public var units: String?

    /// A stop of the open body.
    public struct Stop: Codable, Hashable, Sendable {
        public var id: String
        /// Latitude in degrees.
        public var lat: Double?
        /// Longitude in degrees.
        public var lng: Double?
        enum CodingKeys: String, CodingKey, CaseIterable { case id, lat, lng }

        public func encode(to encoder: Encoder) throws {
            var c = encoder.container(keyedBy: CodingKeys.self)
            try c.encode(id, forKey: .id)
            try c.encode(lat, forKey: .lat)
            try c.encode(lng, forKey: .lng)
        }
    }

    enum CodingKeys: String, CodingKey, CaseIterable {
        case alternatives, avoid, costing, from, language, navAttributes = "nav_attributes", session
        case stops, traffic, turnLanes = "turn_lanes", units
    }

    public init(from decoder: Decoder) throws {
        json = try [String: JSONValue](from: decoder)
        let c = try decoder.container(keyedBy: CodingKeys.self)
        alternatives = c.lenient(Int64.self, .alternatives)
        avoid = c.lenient([String].self, .avoid)
        costing = c.lenient(String.self, .costing)
        from = c.lenient(BodyFrom.self, .from)
        language = c.lenient(String.self, .language)
        navAttributes = c.lenient(Bool.self, .navAttributes)
        session = c.lenient(String.self, .session)
        stops = c.lenient([Stop].self, .stops)
        traffic = c.lenient(String.self, .traffic)
        turnLanes = c.lenient(Bool.self, .turnLanes)
        units = c.lenient(String.self, .units)
    }
}

/// The request for a service that takes locations ("lon", not "lng") and costing options.
public struct SpathBody: RequestBody {
    public var json: [String: JSONValue]
    /// Alternative routes wanted, at most 2, only for a request with one stop.
    public var alternates: Int64?
    /// Routing profile name.
    public var costing: String?
    /// Under the costing name, the avoid switches and what "extra" gave.
    public var costingOptions: [String: JSONValue]?
    /// "instructions".
    public var directionsType: String?
    /// Narrative language tag.
    public var language: String?
    /// The start, then one location per stop.
    public var locations: [Location]?
    /// Always true.
    public var navAttributes: Bool?
    /// Always true.
    public var turnLanes: Bool?
    /// Distance units of the narrative.
    public var units: String?

    /// A location of the body.
    public struct Location: Codable, Hashable, Sendable {
        /// Start only, when known: direction of travel in whole degrees.
        public var heading: Int64?
        /// Start only, with `heading`: always 45 (degrees).
        public var headingTolerance: Int64?
        /// Latitude in degrees.
        public var lat: Double?
        /// Longitude in degrees.
        public var lon: Double?
        /// Always "break".
        public var type: String

        enum CodingKeys: String, CodingKey, CaseIterable {
            case heading, headingTolerance = "heading_tolerance", lat, lon, type
        }

        public func encode(to encoder: Encoder) throws {
            var c = encoder.container(keyedBy: CodingKeys.self)
            try c.encodeIfPresent(heading, forKey: .heading)
            try c.encodeIfPresent(headingTolerance, forKey: .headingTolerance)
            try c.encode(lat, forKey: .lat)
            try c.encode(lon, forKey: .lon)
            try c.encode(type, forKey: .type)
        }
    }

    enum CodingKeys: String, CodingKey, CaseIterable {
        case alternates, costing, costingOptions = "costing_options", directionsType = "directions_type"
        case language, locations, navAttributes = "nav_attributes", turnLanes = "turn_lanes", units
    }

    public init(from decoder: Decoder) throws {
        json = try [String: JSONValue](from: decoder)
        let c = try decoder.container(keyedBy: CodingKeys.self)
        alternates = c.lenient(Int64.self, .alternates)
        costing = c.lenient(String.self, .costing)
        costingOptions = c.lenient([String: JSONValue].self, .costingOptions)
        directionsType = c.lenient(String.self, .directionsType)
        language = c.lenient(String.self, .language)
        locations = c.lenient([Location].self, .locations)
        navAttributes = c.lenient(Bool.self, .navAttributes)
        turnLanes = c.lenient(Bool.self, .turnLanes)
        units = c.lenient(String.self, .units)
    }
}

/// The plain request: a start, bare stop positions, language, units,
/// alternatives and avoid words (no extra keys).
public struct SuperrouteBody: Codable, Hashable, Sendable {
    /// Alternative routes wanted, at most 2; nil when none are wanted.
    public var alternatives: Int64?
    /// The avoid words of the request, in order; nil when the list is empty.
    public var avoid: [String]?
    /// The start.
    public var from: BodyFrom
    /// Narrative language tag.
    public var language: String
    /// Always true: the answer should carry the attributes guidance reads.
    public var navAttributes: Bool
    /// Stop positions in order; nil when there are no stops.
    public var stops: [LngLat]?
    /// Always true: the answer should carry lanes.
    public var turnLanes: Bool
    /// Distance units of the narrative.
    public var units: String

    enum CodingKeys: String, CodingKey, CaseIterable {
        case alternatives, avoid, from, language, navAttributes = "nav_attributes", stops
        case turnLanes = "turn_lanes", units
    }
}

/// The map-matching request of a "need_match" event.
public struct MatchBody: RequestBody {
    public var json: [String: JSONValue]
    /// The free-drive costing.
    public var costing: String?
    /// The free-drive language.
    public var language: String?
    /// The trace, oldest fix first, at least two.
    public var points: [Point]?
    /// The session token of the last answer; nil when the controller holds none.
    public var session: String?
    /// The free-drive units.
    public var units: String?

    /// A fix of the trace.
    public struct Point: Codable, Hashable, Sendable {
        /// Accuracy in m; nil when the fix had none.
        public var accuracy: Double?
        /// Course in degrees; nil when the fix had none.
        public var course: Double?
        /// Latitude in degrees.
        public var lat: Double?
        /// Longitude in degrees.
        public var lng: Double?
        /// Speed in m/s as given; nil when the fix had none.
        public var speed: Double?
        /// The fix's time in ms.
        public var timeMs: Int64

        enum CodingKeys: String, CodingKey, CaseIterable {
            case accuracy, course, lat, lng, speed, timeMs = "time_ms"
        }

        public func encode(to encoder: Encoder) throws {
            var c = encoder.container(keyedBy: CodingKeys.self)
            try c.encodeIfPresent(accuracy, forKey: .accuracy)
            try c.encodeIfPresent(course, forKey: .course)
            try c.encode(lat, forKey: .lat)
            try c.encode(lng, forKey: .lng)
            try c.encodeIfPresent(speed, forKey: .speed)
            try c.encode(timeMs, forKey: .timeMs)
        }
    }

    enum CodingKeys: String, CodingKey, CaseIterable { case costing, language, points, session, units }

    public init(from decoder: Decoder) throws {
        json = try [String: JSONValue](from: decoder)
        let c = try decoder.container(keyedBy: CodingKeys.self)
        costing = c.lenient(String.self, .costing)
        language = c.lenient(String.self, .language)
        points = c.lenient([Point].self, .points)
        session = c.lenient(String.self, .session)
        units = c.lenient(String.self, .units)
    }
}

/// The engine's own record of a route request, from which the three bodies are built.
public struct RouteRequest: Codable, Hashable, Sendable {
    /// Alternative routes wanted; 0 asks for none.
    public var alternatives: Int64
    /// Road kinds to avoid, the known words in their order; may be empty.
    public var avoid: [Avoid]
    /// Routing profile name.
    public var costing: String
    /// The start parameters' "extra" object (empty when none).
    public var extra: [String: JSONValue]
    /// Start of the route: the start position, the vehicle's position afterwards.
    public var from: LngLat
    /// Direction of travel at `from` in degrees; nil when unknown.
    public var heading: Double?
    /// Narrative language tag.
    public var language: String
    /// The stops still to drive to, in order; the last one ends the route.
    public var stops: [RouteStop]
    /// Distance units of the narrative.
    public var units: String

    enum CodingKeys: String, CodingKey, CaseIterable {
        case alternatives, avoid, costing, extra, from, heading, language, stops, units
    }

    public func encode(to encoder: Encoder) throws {
        var c = encoder.container(keyedBy: CodingKeys.self)
        try c.encode(alternatives, forKey: .alternatives)
        try c.encode(avoid, forKey: .avoid)
        try c.encode(costing, forKey: .costing)
        try c.encode(extra, forKey: .extra)
        try c.encode(from, forKey: .from)
        try c.encode(heading, forKey: .heading)
        try c.encode(language, forKey: .language)
        try c.encode(stops, forKey: .stops)
        try c.encode(units, forKey: .units)
    }
}

/// The remaining drive per stop, for whoever waits for the vehicle.
public struct ReportBody: Codable, Hashable, Sendable {
    /// The figures come from an estimated position.
    public var estimated: Bool
    /// Distance to the end of the run in m, rounded.
    public var runLeftM: Int64
    /// Time to the end of the run in s, rounded.
    public var runLeftS: Int64
    /// The stops from the current one to the last, without those done or skipped.
    public var stops: [Stop]
    /// The controller's current time in ms (the host's clock).
    public var timeMs: Int64
    /// The guided route's raw traffic object; `.null` when it has none.
    public var traffic: JSONValue

    /// A stop of the report.
    public struct Stop: Codable, Hashable, Sendable {
        /// Time from now until the stop is reached in s, rounded.
        public var driveS: Int64
        /// The stop's order ids; may be empty.
        public var orderIds: [Int64]
        /// The stop's state (pending, approaching or awaiting).
        public var state: StopState
        /// The stop's number; nil when it has none.
        public var stopNumber: Int64?

        enum CodingKeys: String, CodingKey, CaseIterable {
            case driveS = "drive_s", orderIds = "order_ids", state, stopNumber = "stop_number"
        }

        public func encode(to encoder: Encoder) throws {
            var c = encoder.container(keyedBy: CodingKeys.self)
            try c.encode(driveS, forKey: .driveS)
            try c.encode(orderIds, forKey: .orderIds)
            try c.encode(state, forKey: .state)
            try c.encode(stopNumber, forKey: .stopNumber)
        }
    }

    enum CodingKeys: String, CodingKey, CaseIterable {
        case estimated, runLeftM = "run_left_m", runLeftS = "run_left_s", stops, timeMs = "time_ms", traffic
    }
}
