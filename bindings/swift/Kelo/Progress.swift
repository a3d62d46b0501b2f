/// Where the vehicle is on the route.
public struct Progress: Codable, Hashable, Sendable {
    /// Distance in m driven along the current leg.
    public var alongLegM: Double?
    /// True while the calm condition holds in power mode "saving"; nil otherwise.
    public var calm: Bool?
    /// True when the position was estimated instead of taken from a fix; nil otherwise.
    public var estimated: Bool?
    /// The next maneuver's raw "lanes" value; nil when it has none.
    public var lanes: JSONValue?
    /// Index of the leg being driven.
    public var leg: UInt64
    /// Distance in m to the end of the leg (the next stop).
    public var legLeftM: Double?
    /// Time in s to the end of the leg; 0 in free drive.
    public var legLeftS: Double?
    /// Index, within the leg, of the maneuver whose stretch is being driven.
    public var maneuver: UInt64
    /// The way back to the route, while offline and off it; nil otherwise.
    public var returnToRoute: ReturnHint?
    /// Name of the road at the position (free drive); nil when unknown.
    public var roadName: String?
    /// Distance in m to the end of the run.
    public var runLeftM: Double?
    /// Time in s to the end of the run; 0 in free drive.
    public var runLeftS: Double?
    /// The next maneuver's raw "sign" value; nil when it has none.
    public var sign: JSONValue?
    /// The fix matched to the route.
    public var snapped: Snap
    /// Speed limit in km/h in force at the position; nil when unknown.
    public var speedLimitKph: Double?
    /// Time in s from now to the end of the current leg and of every later leg.
    public var stopEtasS: [Double?]
    /// Every stop of the run with its state.
    public var stopStates: [StopStateEntry]
    /// Distance in m to the next maneuver.
    public var toNextManeuverM: Double?

    enum CodingKeys: String, CodingKey, CaseIterable {
        case alongLegM = "along_leg_m", calm, estimated, lanes, leg, legLeftM = "leg_left_m"
        case legLeftS = "leg_left_s", maneuver, returnToRoute = "return_to_route"
        case roadName = "road_name", runLeftM = "run_left_m", runLeftS = "run_left_s", sign, snapped
        case speedLimitKph = "speed_limit_kph", stopEtasS = "stop_etas_s", stopStates = "stop_states"
        case toNextManeuverM = "to_next_maneuver_m"
    }

    public func encode(to encoder: Encoder) throws {
        var c = encoder.container(keyedBy: CodingKeys.self)
        try c.encode(alongLegM, forKey: .alongLegM)
        try c.encodeIfPresent(calm, forKey: .calm)
        try c.encodeIfPresent(estimated, forKey: .estimated)
        try c.encodeIfPresent(lanes, forKey: .lanes)
        try c.encode(leg, forKey: .leg)
        try c.encode(legLeftM, forKey: .legLeftM)
        try c.encode(legLeftS, forKey: .legLeftS)
        try c.encode(maneuver, forKey: .maneuver)
        try c.encodeIfPresent(returnToRoute, forKey: .returnToRoute)
        try c.encodeIfPresent(roadName, forKey: .roadName)
        try c.encode(runLeftM, forKey: .runLeftM)
        try c.encode(runLeftS, forKey: .runLeftS)
        try c.encodeIfPresent(sign, forKey: .sign)
        try c.encode(snapped, forKey: .snapped)
        try c.encodeIfPresent(speedLimitKph, forKey: .speedLimitKph)
        try c.encode(stopEtasS, forKey: .stopEtasS)
        try c.encode(stopStates, forKey: .stopStates)
        try c.encode(toNextManeuverM, forKey: .toNextManeuverM)
    }
}

/// A fix matched to a leg.
public struct Snap: Codable, Hashable, Sendable {
    /// The fix travels against the direction of the route.
    public var against: Bool
    /// Distance in m along the leg of the snapped point.
    public var alongM: Double?
    /// Direction of the route at the snapped point in degrees.
    public var bearing: Double?
    /// Distance in m between the fix and the snapped point.
    public var offM: Double?
    /// The snapped point on the route.
    public var point: LngLat
    /// Index of the shape segment (from shape point seg to seg + 1).
    public var seg: UInt64

    enum CodingKeys: String, CodingKey, CaseIterable {
        case against, alongM = "along_m", bearing, offM = "off_m", point, seg
    }

    public func encode(to encoder: Encoder) throws {
        var c = encoder.container(keyedBy: CodingKeys.self)
        try c.encode(against, forKey: .against)
        try c.encode(alongM, forKey: .alongM)
        try c.encode(bearing, forKey: .bearing)
        try c.encode(offM, forKey: .offM)
        try c.encode(point, forKey: .point)
        try c.encode(seg, forKey: .seg)
    }
}

/// One stop's id and state.
public struct StopStateEntry: Codable, Hashable, Sendable {
    public var id: String
    public var state: StopState
    enum CodingKeys: String, CodingKey, CaseIterable { case id, state }
}

/// Direction and distance from the position to the nearest point of the route ahead.
public struct ReturnHint: Codable, Hashable, Sendable {
    /// Direction to go in degrees, clockwise from north.
    public var bearingDeg: Double?
    /// Distance in m to the route.
    public var distanceM: Double?

    enum CodingKeys: String, CodingKey, CaseIterable { case bearingDeg = "bearing_deg", distanceM = "distance_m" }

    public func encode(to encoder: Encoder) throws {
        var c = encoder.container(keyedBy: CodingKeys.self)
        try c.encode(bearingDeg, forKey: .bearingDeg)
        try c.encode(distanceM, forKey: .distanceM)
    }
}
