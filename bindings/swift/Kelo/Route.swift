/// A route as the "route" event (and `Controller.routeParse`) writes it.
public struct Route: Codable, Hashable, Sendable {
    /// Language tag of the narrative texts (the answer's, else the one asked for).
    public var language: String
    /// The legs in route order, one per stop.
    public var legs: [Leg]
    /// Length of the whole route in m.
    public var lengthM: Double?
    /// The stops the route was computed for, in route order.
    public var stops: [RouteStop]
    /// Planned driving time of the whole route in s.
    public var timeS: Double?
    /// The routing answer's raw "traffic" object; `.null` when the answer has none.
    public var traffic: JSONValue

    enum CodingKeys: String, CodingKey, CaseIterable {
        case language, legs, lengthM = "length_m", stops, timeS = "time_s", traffic
    }

    public func encode(to encoder: Encoder) throws {
        var c = encoder.container(keyedBy: CodingKeys.self)
        try c.encode(language, forKey: .language)
        try c.encode(legs, forKey: .legs)
        try c.encode(lengthM, forKey: .lengthM)
        try c.encode(stops, forKey: .stops)
        try c.encode(timeS, forKey: .timeS)
        try c.encode(traffic, forKey: .traffic)
    }
}

/// One leg of a route, from one stop (or the start) to the next.
public struct Leg: Codable, Hashable, Sendable {
    /// Distance in m from the leg's first shape point to each shape point; the
    /// first is 0. A distance written as null (not finite) reads as `.nan`.
    public var cum: [Double]
    /// Length of the leg in m.
    public var lengthM: Double?
    /// The maneuvers in driving order; may be empty.
    public var maneuvers: [Maneuver]
    /// Road names along the leg; nil when the leg has none (a routing answer's
    /// legs have none; the matched road of free drive has them).
    public var names: [NameSpan]?
    /// The leg's decoded shape.
    public var shape: [LngLat]
    /// Speed limits along the leg; nil when the leg has none.
    public var speedLimits: [SpeedLimitSpan]?
    /// Planned driving time of the leg in s.
    public var timeS: Double?
    /// Tunnels along the leg; nil when the leg has none.
    public var tunnels: [TunnelSpan]?

    enum CodingKeys: String, CodingKey, CaseIterable {
        case cum, lengthM = "length_m", maneuvers, names, shape, speedLimits = "speed_limits"
        case timeS = "time_s", tunnels
    }

    init(cum: [Double], lengthM: Double?, maneuvers: [Maneuver], names: [NameSpan]?, shape: [LngLat],
         speedLimits: [SpeedLimitSpan]?, timeS: Double?, tunnels: [TunnelSpan]?) {
        self.cum = cum
        self.lengthM = lengthM
        self.maneuvers = maneuvers
        self.names = names
        self.shape = shape
        self.speedLimits = speedLimits
        self.timeS = timeS
        self.tunnels = tunnels
    }

    public init(from decoder: Decoder) throws {
        let c = try decoder.container(keyedBy: CodingKeys.self)
        cum = try c.decodeNumbers(forKey: .cum)
        lengthM = try c.decode(Double?.self, forKey: .lengthM)
        maneuvers = try c.decode([Maneuver].self, forKey: .maneuvers)
        names = try c.decodeIfPresent([NameSpan].self, forKey: .names)
        shape = try c.decodePoints(forKey: .shape)
        speedLimits = try c.decodeIfPresent([SpeedLimitSpan].self, forKey: .speedLimits)
        timeS = try c.decode(Double?.self, forKey: .timeS)
        tunnels = try c.decodeIfPresent([TunnelSpan].self, forKey: .tunnels)
    }

    public func encode(to encoder: Encoder) throws {
        var c = encoder.container(keyedBy: CodingKeys.self)
        try c.encodeNumbers(cum, forKey: .cum)
        try c.encode(lengthM, forKey: .lengthM)
        try c.encode(maneuvers, forKey: .maneuvers)
        try c.encodeIfPresent(names, forKey: .names)
        try c.encodePoints(shape, forKey: .shape)
        try c.encodeIfPresent(speedLimits, forKey: .speedLimits)
        try c.encode(timeS, forKey: .timeS)
        try c.encodeIfPresent(tunnels, forKey: .tunnels)
    }
}

/// One maneuver of a leg, with the texts the routing service gave it.
public struct Maneuver: Codable, Hashable, Sendable {
    /// Direction of travel after the maneuver in degrees; nil when the answer has none.
    public var bearingAfter: Double?
    /// Shape index where the maneuver begins.
    public var beginShapeIndex: UInt64
    /// Shape index where the maneuver's stretch ends.
    public var endShapeIndex: UInt64
    /// The written instruction; may be "".
    public var instruction: String
    /// The answer's raw "lanes" value; nil when the answer has none.
    public var lanes: JSONValue?
    /// Length of the stretch after the maneuver in m.
    public var lengthM: Double?
    /// The answer's raw "sign" value (exit numbers, branches, towards); nil when none.
    public var sign: JSONValue?
    /// Street names of the stretch; may be empty.
    public var streetNames: [String]
    /// Planned time of the stretch after the maneuver in s.
    public var timeS: Double?
    /// The routing service's maneuver type number.
    public var type: Int64
    /// Sentence spoken far ahead ("alert"); nil when the answer has none.
    public var verbalAlert: String?
    /// Sentence spoken after the maneuver ("post"); nil when the answer has none.
    public var verbalPost: String?
    /// Sentence spoken just before the maneuver ("pre"); nil when the answer has none.
    public var verbalPre: String?
    /// A short form of the instruction; nil when the answer has none.
    public var verbalSuccinct: String?

    enum CodingKeys: String, CodingKey, CaseIterable {
        case bearingAfter = "bearing_after", beginShapeIndex = "begin_shape_index"
        case endShapeIndex = "end_shape_index", instruction, lanes, lengthM = "length_m", sign
        case streetNames = "street_names", timeS = "time_s", type, verbalAlert = "verbal_alert"
        case verbalPost = "verbal_post", verbalPre = "verbal_pre", verbalSuccinct = "verbal_succinct"
    }

    public func encode(to encoder: Encoder) throws {
        var c = encoder.container(keyedBy: CodingKeys.self)
        try c.encode(bearingAfter, forKey: .bearingAfter)
        try c.encode(beginShapeIndex, forKey: .beginShapeIndex)
        try c.encode(endShapeIndex, forKey: .endShapeIndex)
        try c.encode(instruction, forKey: .instruction)
        try c.encodeIfPresent(lanes, forKey: .lanes)
        try c.encode(lengthM, forKey: .lengthM)
        try c.encodeIfPresent(sign, forKey: .sign)
        try c.encode(streetNames, forKey: .streetNames)
        try c.encode(timeS, forKey: .timeS)
        try c.encode(type, forKey: .type)
        try c.encode(verbalAlert, forKey: .verbalAlert)
        try c.encode(verbalPost, forKey: .verbalPost)
        try c.encode(verbalPre, forKey: .verbalPre)
        try c.encode(verbalSuccinct, forKey: .verbalSuccinct)
    }
}

/// [from, to, name]: the shape indexes of a stretch and the road's name.
public struct NameSpan: Codable, Hashable, Sendable {
    public var from: UInt64
    public var to: UInt64
    public var name: String

    public init(from decoder: Decoder) throws {
        var c = try decoder.unkeyedContainer()
        from = try c.decode(UInt64.self)
        to = try c.decode(UInt64.self)
        name = try c.decode(String.self)
    }

    public func encode(to encoder: Encoder) throws {
        var c = encoder.unkeyedContainer()
        try c.encode(from)
        try c.encode(to)
        try c.encode(name)
    }
}

/// [from, to, limit]: the shape indexes of a stretch and its speed limit.
public struct SpeedLimitSpan: Codable, Hashable, Sendable {
    public var from: UInt64
    public var to: UInt64
    /// The limit in km/h; nil when the stretch has no known limit.
    public var limitKph: Double?

    public init(from decoder: Decoder) throws {
        var c = try decoder.unkeyedContainer()
        from = try c.decode(UInt64.self)
        to = try c.decode(UInt64.self)
        limitKph = try c.decode(Double?.self)
    }

    public func encode(to encoder: Encoder) throws {
        var c = encoder.unkeyedContainer()
        try c.encode(from)
        try c.encode(to)
        try c.encode(limitKph)
    }
}

/// [from, to]: the shape indexes of a tunnel.
public struct TunnelSpan: Codable, Hashable, Sendable {
    public var from: UInt64
    public var to: UInt64

    public init(from decoder: Decoder) throws {
        var c = try decoder.unkeyedContainer()
        from = try c.decode(UInt64.self)
        to = try c.decode(UInt64.self)
    }

    public func encode(to encoder: Encoder) throws {
        var c = encoder.unkeyedContainer()
        try c.encode(from)
        try c.encode(to)
    }
}

/// One alternative route of an "alternatives" event.
public struct Alternative: Codable, Hashable, Sendable {
    /// Its length minus the length of the current route's first leg, in m.
    public var deltaLengthM: Double?
    /// Its time minus the time of the current route's first leg, in s (negative: faster).
    public var deltaTimeS: Double?
    /// The alternative takes a ferry.
    public var ferry: Bool
    /// The alternative takes a highway.
    public var highway: Bool
    /// Its index, for `Controller.chooseAlternative(_:)`.
    public var index: UInt64
    /// Length in m.
    public var lengthM: Double?
    /// The alternative's shape.
    public var shape: [LngLat]
    /// Planned time in s.
    public var timeS: Double?
    /// The alternative has tolls.
    public var toll: Bool

    enum CodingKeys: String, CodingKey, CaseIterable {
        case deltaLengthM = "delta_length_m", deltaTimeS = "delta_time_s", ferry, highway, index
        case lengthM = "length_m", shape, timeS = "time_s", toll
    }

    public init(from decoder: Decoder) throws {
        let c = try decoder.container(keyedBy: CodingKeys.self)
        deltaLengthM = try c.decode(Double?.self, forKey: .deltaLengthM)
        deltaTimeS = try c.decode(Double?.self, forKey: .deltaTimeS)
        ferry = try c.decode(Bool.self, forKey: .ferry)
        highway = try c.decode(Bool.self, forKey: .highway)
        index = try c.decode(UInt64.self, forKey: .index)
        lengthM = try c.decode(Double?.self, forKey: .lengthM)
        shape = try c.decodePoints(forKey: .shape)
        timeS = try c.decode(Double?.self, forKey: .timeS)
        toll = try c.decode(Bool.self, forKey: .toll)
    }

    public func encode(to encoder: Encoder) throws {
        var c = encoder.container(keyedBy: CodingKeys.self)
        try c.encode(deltaLengthM, forKey: .deltaLengthM)
        try c.encode(deltaTimeS, forKey: .deltaTimeS)
        try c.encode(ferry, forKey: .ferry)
        try c.encode(highway, forKey: .highway)
        try c.encode(index, forKey: .index)
        try c.encode(lengthM, forKey: .lengthM)
        try c.encodePoints(shape, forKey: .shape)
        try c.encode(timeS, forKey: .timeS)
        try c.encode(toll, forKey: .toll)
    }
}
