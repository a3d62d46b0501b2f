/// One event of a command's result. A host should ignore event types it
/// does not know: a newer library's event reads as `.unknown`.
public enum Event: Codable, Hashable, Sendable {
    case state(StateEvent)
    case route(RouteEvent)
    case progress(ProgressEvent)
    case announcement(AnnouncementEvent)
    case arrive(ArriveEvent)
    case approach(ApproachEvent)
    case leftUnfinished(LeftUnfinishedEvent)
    case reroute(RerouteEvent)
    case needRoute(NeedRouteEvent)
    case fasterRoute(FasterRouteEvent)
    case speeding(SpeedingEvent)
    case speedingEnded(SpeedingEndedEvent)
    case connection(ConnectionEvent)
    case returnToRoute(ReturnToRouteEvent)
    case alternatives(AlternativesEvent)
    case needMatch(NeedMatchEvent)
    case probe(ProbeEvent)
    case report(ReportEvent)
    /// A command that could not run. The controller's commands throw
    /// `KeloError.command` instead of returning it.
    case error(ErrorEvent)
    /// An event type this package does not know, as it was written.
    case unknown(type: String, json: JSONValue)

    /// The event's "type".
    public var type: String {
        switch self {
        case .state: return StateEvent.type
        case .route: return RouteEvent.type
        case .progress: return ProgressEvent.type
        case .announcement: return AnnouncementEvent.type
        case .arrive: return ArriveEvent.type
        case .approach: return ApproachEvent.type
        case .leftUnfinished: return LeftUnfinishedEvent.type
        case .reroute: return RerouteEvent.type
        case .needRoute: return NeedRouteEvent.type
        case .fasterRoute: return FasterRouteEvent.type
        case .speeding: return SpeedingEvent.type
        case .speedingEnded: return SpeedingEndedEvent.type
        case .connection: return ConnectionEvent.type
        case .returnToRoute: return ReturnToRouteEvent.type
        case .alternatives: return AlternativesEvent.type
        case .needMatch: return NeedMatchEvent.type
        case .probe: return ProbeEvent.type
        case .report: return ReportEvent.type
        case .error: return ErrorEvent.type
        case .unknown(let type, _): return type
        }
    }

    private enum TypeKey: String, CodingKey { case type }

    public init(from decoder: Decoder) throws {
        let type = try decoder.container(keyedBy: TypeKey.self).decode(String.self, forKey: .type)
        switch type {
        case StateEvent.type: self = .state(try StateEvent(from: decoder))
        case RouteEvent.type: self = .route(try RouteEvent(from: decoder))
        case ProgressEvent.type: self = .progress(try ProgressEvent(from: decoder))
        case AnnouncementEvent.type: self = .announcement(try AnnouncementEvent(from: decoder))
        case ArriveEvent.type: self = .arrive(try ArriveEvent(from: decoder))
        case ApproachEvent.type: self = .approach(try ApproachEvent(from: decoder))
        case LeftUnfinishedEvent.type: self = .leftUnfinished(try LeftUnfinishedEvent(from: decoder))
        case RerouteEvent.type: self = .reroute(try RerouteEvent(from: decoder))
        case NeedRouteEvent.type: self = .needRoute(try NeedRouteEvent(from: decoder))
        case FasterRouteEvent.type: self = .fasterRoute(try FasterRouteEvent(from: decoder))
        case SpeedingEvent.type: self = .speeding(try SpeedingEvent(from: decoder))
        case SpeedingEndedEvent.type: self = .speedingEnded(SpeedingEndedEvent())
        case ConnectionEvent.type: self = .connection(try ConnectionEvent(from: decoder))
        case ReturnToRouteEvent.type: self = .returnToRoute(try ReturnToRouteEvent(from: decoder))
        case AlternativesEvent.type: self = .alternatives(try AlternativesEvent(from: decoder))
        case NeedMatchEvent.type: self = .needMatch(try NeedMatchEvent(from: decoder))
        case ProbeEvent.type: self = .probe(try ProbeEvent(from: decoder))
        case ReportEvent.type: self = .report(try ReportEvent(from: decoder))
        case ErrorEvent.type: self = .error(try ErrorEvent(from: decoder))
        default: self = .unknown(type: type, json: try JSONValue(from: decoder))
        }
    }

    /// The event as the engine writes it (the same JSON value).
    public func encode(to encoder: Encoder) throws {
        switch self {
        case .state(let e): try e.encode(to: encoder)
        case .route(let e): try e.encode(to: encoder)
        case .progress(let e): try e.encode(to: encoder)
        case .announcement(let e): try e.encode(to: encoder)
        case .arrive(let e): try e.encode(to: encoder)
        case .approach(let e): try e.encode(to: encoder)
        case .leftUnfinished(let e): try e.encode(to: encoder)
        case .reroute(let e): try e.encode(to: encoder)
        case .needRoute(let e): try e.encode(to: encoder)
        case .fasterRoute(let e): try e.encode(to: encoder)
        case .speeding(let e): try e.encode(to: encoder)
        case .speedingEnded: break
        case .connection(let e): try e.encode(to: encoder)
        case .returnToRoute(let e): try e.encode(to: encoder)
        case .alternatives(let e): try e.encode(to: encoder)
        case .needMatch(let e): try e.encode(to: encoder)
        case .probe(let e): try e.encode(to: encoder)
        case .report(let e): try e.encode(to: encoder)
        case .error(let e): try e.encode(to: encoder)
        case .unknown(_, let json):
            try json.encode(to: encoder)
            return
        }
        var c = encoder.container(keyedBy: TypeKey.self)
        try c.encode(type, forKey: .type)
    }
}

/// The controller's mode changed.
public struct StateEvent: Codable, Hashable, Sendable {
    public static let type = "state"
    /// The new mode.
    public var state: Mode
    enum CodingKeys: String, CodingKey, CaseIterable { case state }
}

/// A route was installed: the start route, a reroute, a faster route or a chosen alternative.
public struct RouteEvent: Codable, Hashable, Sendable {
    public static let type = "route"
    public var route: Route
    enum CodingKeys: String, CodingKey, CaseIterable { case route }
}

/// Where the vehicle is on the route: after almost every fix while guiding,
/// after ticks while the position is estimated, and in free drive.
public struct ProgressEvent: Codable, Hashable, Sendable {
    public static let type = "progress"
    public var progress: Progress
    enum CodingKeys: String, CodingKey, CaseIterable { case progress }
}

/// A sentence to speak now.
public struct AnnouncementEvent: Codable, Hashable, Sendable {
    public static let type = "announcement"
    /// The sentence and where it belongs.
    public var announcement: Announcement
    enum CodingKeys: String, CodingKey, CaseIterable { case announcement }

    /// The sentence and where it belongs.
    public struct Announcement: Codable, Hashable, Sendable {
        /// Which of the maneuver's sentences it is.
        public var kind: AnnouncementKind
        /// Index of the leg.
        public var leg: UInt64
        /// Index of the maneuver within the leg.
        public var maneuver: UInt64
        /// The text to speak.
        public var text: String
        enum CodingKeys: String, CodingKey, CaseIterable { case kind, leg, maneuver, text }
    }
}

/// The vehicle reached a stop.
public struct ArriveEvent: Codable, Hashable, Sendable {
    public static let type = "arrive"
    /// Index of the leg that ends at the stop.
    public var leg: UInt64
    /// The stop reached; nil when the controller has no stop record for the leg.
    public var stop: RouteStop?
    enum CodingKeys: String, CodingKey, CaseIterable { case leg, stop }

    public func encode(to encoder: Encoder) throws {
        var c = encoder.container(keyedBy: CodingKeys.self)
        try c.encode(leg, forKey: .leg)
        try c.encode(stop, forKey: .stop)
    }
}

/// A stop is its approach distance ahead; given once per stop.
public struct ApproachEvent: Codable, Hashable, Sendable {
    public static let type = "approach"
    /// Distance in m from the position to the stop.
    public var distanceM: Double?
    /// Index of the leg that ends at the stop.
    public var leg: UInt64
    public var stop: RouteStop
    enum CodingKeys: String, CodingKey, CaseIterable { case distanceM = "distance_m", leg, stop }

    public func encode(to encoder: Encoder) throws {
        var c = encoder.container(keyedBy: CodingKeys.self)
        try c.encode(distanceM, forKey: .distanceM)
        try c.encode(leg, forKey: .leg)
        try c.encode(stop, forKey: .stop)
    }
}

/// Continuous mode: the vehicle drove away from a stop it had arrived at,
/// without the stop being completed or skipped.
public struct LeftUnfinishedEvent: Codable, Hashable, Sendable {
    public static let type = "left_unfinished"
    /// Distance in m from the position to the stop.
    public var distanceM: Double?
    /// The stop left.
    public var stop: RouteStop
    enum CodingKeys: String, CodingKey, CaseIterable { case distanceM = "distance_m", stop }

    public func encode(to encoder: Encoder) throws {
        var c = encoder.container(keyedBy: CodingKeys.self)
        try c.encode(distanceM, forKey: .distanceM)
        try c.encode(stop, forKey: .stop)
    }
}

/// A new route is being asked for, or was taken, for this reason.
public struct RerouteEvent: Codable, Hashable, Sendable {
    public static let type = "reroute"
    public var reason: RerouteReason
    enum CodingKeys: String, CodingKey, CaseIterable { case reason }
}

/// The engine needs a route: send one of the three bodies to the routing
/// service and pass its answer to `Controller.routeAnswer(id:_:)` with this
/// id, or call `Controller.routeFailed(id:)`.
public struct NeedRouteEvent: Codable, Hashable, Sendable {
    public static let type = "need_route"
    /// The request id to echo; ids count up from 1 per controller.
    public var id: UInt64
    /// The request for a service that takes stop ids, costing, traffic and a session.
    public var openBody: OpenBody
    /// What the route is for.
    public var purpose: RoutePurpose
    /// The reroute reason for purpose "reroute"; nil otherwise.
    public var reason: RerouteReason?
    /// The engine's own record of the request.
    public var request: RouteRequest
    /// The request for a service that takes locations and costing options.
    public var spathBody: SpathBody
    /// The plain request.
    public var superrouteBody: SuperrouteBody

    enum CodingKeys: String, CodingKey, CaseIterable {
        case id, openBody = "open_body", purpose, reason, request, spathBody = "spath_body"
        case superrouteBody = "superroute_body"
    }

    public func encode(to encoder: Encoder) throws {
        var c = encoder.container(keyedBy: CodingKeys.self)
        try c.encode(id, forKey: .id)
        try c.encode(openBody, forKey: .openBody)
        try c.encode(purpose, forKey: .purpose)
        try c.encode(reason, forKey: .reason)
        try c.encode(request, forKey: .request)
        try c.encode(spathBody, forKey: .spathBody)
        try c.encode(superrouteBody, forKey: .superrouteBody)
    }
}

/// A traffic check found a faster route.
public struct FasterRouteEvent: Codable, Hashable, Sendable {
    public static let type = "faster_route"
    /// Length in m of the faster route.
    public var lengthM: Double?
    /// Time in s the faster route saves.
    public var savesS: Double?
    /// The controller switched to it at once.
    public var taken: Bool
    /// Planned time in s of the faster route.
    public var timeS: Double?
    /// The faster route's raw traffic object; `.null` when it has none.
    public var traffic: JSONValue

    enum CodingKeys: String, CodingKey, CaseIterable {
        case lengthM = "length_m", savesS = "saves_s", taken, timeS = "time_s", traffic
    }

    public func encode(to encoder: Encoder) throws {
        var c = encoder.container(keyedBy: CodingKeys.self)
        try c.encode(lengthM, forKey: .lengthM)
        try c.encode(savesS, forKey: .savesS)
        try c.encode(taken, forKey: .taken)
        try c.encode(timeS, forKey: .timeS)
        try c.encode(traffic, forKey: .traffic)
    }
}

/// The speed stayed above the limit plus the margin; ends with "speeding_ended".
public struct SpeedingEvent: Codable, Hashable, Sendable {
    public static let type = "speeding"
    /// The speed limit in force, km/h.
    public var limitKph: Double?
    /// The current speed, km/h.
    public var speedKph: Double?
    enum CodingKeys: String, CodingKey, CaseIterable { case limitKph = "limit_kph", speedKph = "speed_kph" }

    public func encode(to encoder: Encoder) throws {
        var c = encoder.container(keyedBy: CodingKeys.self)
        try c.encode(limitKph, forKey: .limitKph)
        try c.encode(speedKph, forKey: .speedKph)
    }
}

/// Speeding ended.
public struct SpeedingEndedEvent: Codable, Hashable, Sendable {
    public static let type = "speeding_ended"
    public init() {}
}

/// The routing connection changed.
public struct ConnectionEvent: Codable, Hashable, Sendable {
    public static let type = "connection"
    /// The new state of the connection.
    public var online: Bool
    enum CodingKeys: String, CodingKey, CaseIterable { case online }
}

/// While offline and off the route: the way back to it, once per off-route
/// run. Its fields are those of the progress object's `returnToRoute`.
public typealias ReturnToRouteEvent = ReturnHint

extension ReturnHint {
    public static let type = "return_to_route"
}

/// Alternative routes to offer; choose one with `Controller.chooseAlternative(_:)`.
public struct AlternativesEvent: Codable, Hashable, Sendable {
    public static let type = "alternatives"
    public var routes: [Alternative]
    enum CodingKeys: String, CodingKey, CaseIterable { case routes }
}

/// Free drive needs the road being driven: send the body to the map-matching
/// service and pass its answer to `Controller.matchAnswer(id:_:)`.
public struct NeedMatchEvent: Codable, Hashable, Sendable {
    public static let type = "need_match"
    /// The map-matching request.
    public var body: MatchBody
    /// The request id to echo.
    public var id: UInt64
    enum CodingKeys: String, CodingKey, CaseIterable { case body, id }
}

/// Speed samples for a traffic service.
public struct ProbeEvent: Codable, Hashable, Sendable {
    public static let type = "probe"
    /// The samples, oldest first.
    public var samples: [Sample]
    enum CodingKeys: String, CodingKey, CaseIterable { case samples }

    /// One speed sample.
    public struct Sample: Codable, Hashable, Sendable {
        /// The fix's course in degrees; nil when it had none.
        public var course: Double?
        /// Latitude in degrees of the snapped point.
        public var lat: Double?
        /// Longitude in degrees of the snapped point.
        public var lng: Double?
        /// The fix's speed in m/s; nil when it had none.
        public var speed: Double?
        /// The fix's time in ms.
        public var time: Int64
        enum CodingKeys: String, CodingKey, CaseIterable { case course, lat, lng, speed, time }

        public func encode(to encoder: Encoder) throws {
            var c = encoder.container(keyedBy: CodingKeys.self)
            try c.encode(course, forKey: .course)
            try c.encode(lat, forKey: .lat)
            try c.encode(lng, forKey: .lng)
            try c.encode(speed, forKey: .speed)
            try c.encode(time, forKey: .time)
        }
    }
}

/// The remaining drive per stop, to pass on; comes last in a command's events.
public struct ReportEvent: Codable, Hashable, Sendable {
    public static let type = "report"
    public var body: ReportBody
    enum CodingKeys: String, CodingKey, CaseIterable { case body }
}

/// A command that could not run, and why.
public struct ErrorEvent: Codable, Hashable, Sendable {
    public static let type = "error"
    public var message: String
    enum CodingKeys: String, CodingKey, CaseIterable { case message }
}
