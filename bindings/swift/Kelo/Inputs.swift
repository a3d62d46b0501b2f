import Foundation

/// The controller's options (`Controller(options:)`); every field left nil
/// takes the engine's default, given in its comment.
public struct Options: Codable, Hashable, Sendable {
    /// Distance from the route beyond which a fix counts as off the route. Default 40.0 (m).
    public var offRouteM: Double?
    /// Number of consecutive off-route fixes needed before a new route is asked for. Default 3 (fixes).
    public var offRouteFixes: UInt32?
    /// How long a run of off-route fixes must last before a new route is asked for. Default 5000 (ms).
    public var offRouteMs: UInt64?
    /// A fix travelling against the direction of the route counts as off the route only above this speed (same unit as the fix speed). Default 3.0 (m/s).
    public var againstSpeed: Double?
    /// Least time between two reroute requests. Default 10000 (ms).
    public var rerouteGapMs: UInt64?
    /// Lead time of the "pre" announcement, just before a maneuver. Default 12.0 (s).
    public var preSeconds: Double?
    /// Least lead distance of the "pre" announcement. Default 60.0 (m).
    public var preMinM: Double?
    /// Lead time of the "alert" announcement, far ahead of a maneuver. Default 60.0 (s).
    public var alertSeconds: Double?
    /// Least lead distance of the "alert" announcement. Default 400.0 (m).
    public var alertMinM: Double?
    /// The "post" announcement after a maneuver is spoken only when the next maneuver is at least this far. Default 1000.0 (m).
    public var postMinM: Double?
    /// Arrival radius around a stop; a stop's own "arrive_m" takes precedence. Default 50.0 (m).
    public var arriveM: Double?
    /// Below this speed the vehicle counts as stopped for arrival (same unit as the fix speed). Default 2.0 (m/s).
    public var arriveSpeed: Double?
    /// How long the vehicle must stay slow inside the arrival radius to arrive. Default 3000 (ms).
    public var arriveMs: UInt64?
    /// Interval between traffic checks of the followed route (a "need_route" with purpose "traffic_check"). Default 180000 (ms).
    public var trafficCheckMs: UInt64?
    /// Least time a route must save to be offered as faster. Default 180.0 (s).
    public var fasterByS: Double?
    /// Least time a route must save to be offered as faster, as a share of the time left (0.1 is 10 %). Default 0.1 (share).
    public var fasterShare: Double?
    /// A faster route is taken at once ("faster_route" with "taken": true) instead of being offered until kelo_accept_faster. Default false.
    public var autoTrafficReroute: Bool?
    /// Route requests ask for live traffic (the open body's "traffic" is "live", else "none"). Default true.
    public var liveTraffic: Bool?
    /// Continuous stop handling: an arrived stop waits ("awaiting") until the host completes or skips it, and driving away from it gives "left_unfinished". Default false.
    public var continuous: Bool?
    /// Distance to a stop at which "approach" is given; a stop's own "approach_m" takes precedence. Default 300.0 (m).
    public var approachM: Double?
    /// Within this distance of a stop the vehicle still counts as at the stop; beyond it an awaiting stop gives "left_unfinished". Default 150.0 (m).
    public var leftM: Double?
    /// Margin above the speed limit before speeding starts. Default 5.0 (km/h).
    public var speedingMarginKph: Double?
    /// How long the speed must stay above limit plus margin before "speeding" is given. Default 3000 (ms).
    public var speedingAfterMs: UInt64?
    /// Time without a usable fix after which the signal counts as lost and ticks move the position on by estimation. Default 2000 (ms).
    public var lostAfterMs: UInt64?
    /// Fixes whose accuracy is worse (larger) than this do not count as usable. Default 50.0 (m).
    public var lostAccuracyM: Double?
    /// Decay time of the estimated speed while the signal is lost. Default 30000 (ms).
    public var lostDecayMs: UInt64?
    /// Farthest the estimated position may advance while the signal is lost. Default 2000.0 (m).
    public var lostMaxM: Double?
    /// Distance driven during which alternatives stay on offer. Default 300.0 (m).
    public var alternativesWindowM: Double?
    /// Time during which alternatives stay on offer. Default 30000 (ms).
    public var alternativesWindowMs: UInt64?
    /// Motion-sensor samples (kelo_motion) are used. Default true.
    public var motion: Bool?
    /// The host's motion-sensor rate. Default 20.0 (Hz).
    public var motionRateHz: Double?
    /// Speed probes are collected and handed over in "probe" events, unless the routing answer decides otherwise (its "probes"). Default false.
    public var shareSpeeds: Bool?
    /// Interval of "report" events while reports are on. Default 60000 (ms).
    public var reportEveryMs: UInt64?
    /// Power mode: "full", or "saving", which lets the calm condition (calm_*) mark progress as "calm". Default "full".
    public var power: Power?
    /// Calm condition: the next maneuver is at least this far. Default 1000.0 (m).
    public var calmManeuverM: Double?
    /// Calm condition: the speed stays below this (same unit as the fix speed). Default 8.0 (m/s).
    public var calmSpeed: Double?
    /// Calm condition: how long it must hold before it is in force. Default 5000 (ms).
    public var calmAfterMs: UInt64?
    enum CodingKeys: String, CodingKey, CaseIterable {
        case offRouteM = "off_route_m"
        case offRouteFixes = "off_route_fixes"
        case offRouteMs = "off_route_ms"
        case againstSpeed = "against_speed"
        case rerouteGapMs = "reroute_gap_ms"
        case preSeconds = "pre_seconds"
        case preMinM = "pre_min_m"
        case alertSeconds = "alert_seconds"
        case alertMinM = "alert_min_m"
        case postMinM = "post_min_m"
        case arriveM = "arrive_m"
        case arriveSpeed = "arrive_speed"
        case arriveMs = "arrive_ms"
        case trafficCheckMs = "traffic_check_ms"
        case fasterByS = "faster_by_s"
        case fasterShare = "faster_share"
        case autoTrafficReroute = "auto_traffic_reroute"
        case liveTraffic = "live_traffic"
        case continuous
        case approachM = "approach_m"
        case leftM = "left_m"
        case speedingMarginKph = "speeding_margin_kph"
        case speedingAfterMs = "speeding_after_ms"
        case lostAfterMs = "lost_after_ms"
        case lostAccuracyM = "lost_accuracy_m"
        case lostDecayMs = "lost_decay_ms"
        case lostMaxM = "lost_max_m"
        case alternativesWindowM = "alternatives_window_m"
        case alternativesWindowMs = "alternatives_window_ms"
        case motion
        case motionRateHz = "motion_rate_hz"
        case shareSpeeds = "share_speeds"
        case reportEveryMs = "report_every_ms"
        case power
        case calmManeuverM = "calm_maneuver_m"
        case calmSpeed = "calm_speed"
        case calmAfterMs = "calm_after_ms"
    }

    /// Power mode.
    public struct Power: OpenName {
        public let rawValue: String
        public init(rawValue: String) { self.rawValue = rawValue }
        public static let full: Power = "full"
        /// Fewer progress events while the calm condition holds.
        public static let saving: Power = "saving"
    }

    public init() {}
}

/// Where guidance starts and the stops to drive to (`Controller.start(_:)`).
public struct StartParams: Codable, Hashable, Sendable {
    /// Start position of the first route request (default 0, 0).
    public var from: LngLat?
    /// Direction of travel at the start in degrees, clockwise from north; nil: unknown.
    public var heading: Double?
    /// The stops to visit, in order; the route has one leg per stop.
    public var stops: [Stop]?
    /// Routing profile name (default "auto").
    public var costing: String?
    /// Narrative language tag (default "en-US"; see `Controller.languageFor(_:)`).
    public var language: String?
    /// Distance units of the narrative (default "kilometers").
    public var units: String?
    /// Keys merged into the open and spath request bodies (they may replace the engine's own keys there).
    public var extra: [String: JSONValue]?
    /// Alternative routes wanted with the first route, at most 2.
    public var alternatives: UInt8?
    /// Road kinds to avoid; guidance keeps only the four known words.
    public var avoid: [Avoid]?

    enum CodingKeys: String, CodingKey, CaseIterable {
        case from, heading, stops, costing, language, units, extra, alternatives, avoid
    }

    public init(from: LngLat? = nil, heading: Double? = nil, stops: [Stop]? = nil,
                costing: String? = nil, language: String? = nil, units: String? = nil,
                extra: [String: JSONValue]? = nil, alternatives: UInt8? = nil, avoid: [Avoid]? = nil) {
        self.from = from
        self.heading = heading
        self.stops = stops
        self.costing = costing
        self.language = language
        self.units = units
        self.extra = extra
        self.alternatives = alternatives
        self.avoid = avoid
    }
}

/// A stop to drive to.
public struct Stop: Codable, Hashable, Sendable {
    /// The stop's identity, compared byte for byte by the stop commands.
    public var id: String
    /// Where the stop is.
    public var at: LngLat
    /// The host's order numbers served at the stop.
    public var orderIds: [Int64]?
    /// The host's number of the stop.
    public var stopNumber: Int64?
    /// A flag kept with the stop and written back with it.
    public var isEnd: Bool?
    /// The stop's own approach distance in m (instead of the option's).
    public var approachM: Double?
    /// The stop's own arrival radius in m (instead of the option's).
    public var arriveM: Double?
    /// Any JSON value, kept with the stop and written back with it. When it is an
    /// object, its "portal" ({"lng","lat"}: another point of the stop, such as a
    /// gate) and "walk_m" (metres to walk from there) are read.
    public var approach: JSONValue?
    /// Passed through as given, in the events that carry the stop.
    public var extra: [String: JSONValue]?

    public init(id: String, at: LngLat, orderIds: [Int64]? = nil, stopNumber: Int64? = nil,
                isEnd: Bool? = nil, approachM: Double? = nil, arriveM: Double? = nil,
                approach: JSONValue? = nil, extra: [String: JSONValue]? = nil) {
        self.id = id
        self.at = at
        self.orderIds = orderIds
        self.stopNumber = stopNumber
        self.isEnd = isEnd
        self.approachM = approachM
        self.arriveM = arriveM
        self.approach = approach
        self.extra = extra
    }

    enum CodingKeys: String, CodingKey, CaseIterable {
        case id, at, orderIds = "order_ids", stopNumber = "stop_number", isEnd = "is_end"
        case approachM = "approach_m", arriveM = "arrive_m", approach, extra
    }
}

/// Parameters of free drive (`Controller.startFreeDrive(_:)`).
public struct FreeDriveParams: Codable, Hashable, Sendable {
    /// Costing of the map-matching requests (default "auto").
    public var costing: String?
    /// Narrative language tag (default "en-US").
    public var language: String?
    /// Distance units (default "kilometers").
    public var units: String?
    /// Keys merged into the map-matching request bodies as they are.
    public var extra: [String: JSONValue]?

    enum CodingKeys: String, CodingKey, CaseIterable { case costing, language, units, extra }

    public init(costing: String? = nil, language: String? = nil, units: String? = nil,
                extra: [String: JSONValue]? = nil) {
        self.costing = costing
        self.language = language
        self.units = units
        self.extra = extra
    }
}
