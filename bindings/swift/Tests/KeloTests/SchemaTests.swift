import Foundation
import XCTest
@testable import Kelo

private func keys<K: CodingKey & CaseIterable>(_: K.Type) -> [String] { K.allCases.map(\.stringValue) }

/// The JSON Schemas in docs/schema are the contract the types follow: every
/// event type has a case, and every object of the schemas (events, the
/// objects inside them, the input records) a Swift type with one property per
/// schema property. Event types are read from each event schema's "type"
/// const and fields from "properties", whatever the titles or array forms.
final class SchemaTests: XCTestCase {
    static let folder = repositoryRoot.appendingPathComponent("docs/schema")

    /// Each event schema's file, its Swift payload's type name and fields.
    static let events: [String: (type: String, fields: [String])] = [
        "state": (StateEvent.type, keys(StateEvent.CodingKeys.self)),
        "route": (RouteEvent.type, keys(RouteEvent.CodingKeys.self)),
        "progress": (ProgressEvent.type, keys(ProgressEvent.CodingKeys.self)),
        "announcement": (AnnouncementEvent.type, keys(AnnouncementEvent.CodingKeys.self)),
        "arrive": (ArriveEvent.type, keys(ArriveEvent.CodingKeys.self)),
        "approach": (ApproachEvent.type, keys(ApproachEvent.CodingKeys.self)),
        "left_unfinished": (LeftUnfinishedEvent.type, keys(LeftUnfinishedEvent.CodingKeys.self)),
        "reroute": (RerouteEvent.type, keys(RerouteEvent.CodingKeys.self)),
        "need_route": (NeedRouteEvent.type, keys(NeedRouteEvent.CodingKeys.self)),
        "faster_route": (FasterRouteEvent.type, keys(FasterRouteEvent.CodingKeys.self)),
        "speeding": (SpeedingEvent.type, keys(SpeedingEvent.CodingKeys.self)),
        "speeding_ended": (SpeedingEndedEvent.type, []),
        "connection": (ConnectionEvent.type, keys(ConnectionEvent.CodingKeys.self)),
        "return_to_route": (ReturnToRouteEvent.type, keys(ReturnToRouteEvent.CodingKeys.self)),
        "alternatives": (AlternativesEvent.type, keys(AlternativesEvent.CodingKeys.self)),
        "need_match": (NeedMatchEvent.type, keys(NeedMatchEvent.CodingKeys.self)),
        "probe": (ProbeEvent.type, keys(ProbeEvent.CodingKeys.self)),
        "report": (ReportEvent.type, keys(ReportEvent.CodingKeys.self)),
        "error": (ErrorEvent.type, keys(ErrorEvent.CodingKeys.self)),
    ]

    /// The fields of the Swift type of every other object schema, by the
    /// schema's place (file, and the JSON pointer inside it).
    static let objects: [String: [String]] = [
        "events/announcement.schema.json#/properties/announcement": keys(AnnouncementEvent.Announcement.CodingKeys.self),
        "events/alternatives.schema.json#/$defs/alternative": keys(Alternative.CodingKeys.self),
        "events/probe.schema.json#/$defs/sample": keys(ProbeEvent.Sample.CodingKeys.self),
        "common.schema.json#/$defs/lnglat": keys(LngLat.CodingKeys.self),
        "common.schema.json#/$defs/stop_fields": keys(RouteStop.CodingKeys.self),
        "route.schema.json": keys(Route.CodingKeys.self),
        "route.schema.json#/$defs/leg": keys(Leg.CodingKeys.self),
        "route.schema.json#/$defs/maneuver": keys(Maneuver.CodingKeys.self),
        "progress.schema.json": keys(Progress.CodingKeys.self),
        "progress.schema.json#/$defs/snap": keys(Snap.CodingKeys.self),
        "progress.schema.json#/$defs/stop_state_entry": keys(StopStateEntry.CodingKeys.self),
        "progress.schema.json#/$defs/return_hint": keys(ReturnHint.CodingKeys.self),
        "match_body.schema.json": keys(MatchBody.CodingKeys.self),
        "match_body.schema.json#/$defs/point": keys(MatchBody.Point.CodingKeys.self),
        "open_body.schema.json": keys(OpenBody.CodingKeys.self),
        "open_body.schema.json#/$defs/stop": keys(OpenBody.Stop.CodingKeys.self),
        "superroute_body.schema.json": keys(SuperrouteBody.CodingKeys.self),
        "superroute_body.schema.json#/$defs/from": keys(BodyFrom.CodingKeys.self),
        "spath_body.schema.json": keys(SpathBody.CodingKeys.self),
        "spath_body.schema.json#/$defs/location": keys(SpathBody.Location.CodingKeys.self),
        "route_request.schema.json": keys(RouteRequest.CodingKeys.self),
        "report_body.schema.json": keys(ReportBody.CodingKeys.self),
        "report_body.schema.json#/$defs/stop_entry": keys(ReportBody.Stop.CodingKeys.self),
        // The input records.
        "options.schema.json": keys(Options.CodingKeys.self),
        // The object form of the power mode ({"saving": null}); Swift writes the name.
        "options.schema.json#/properties/power/oneOf/1": [Options.Power.full.rawValue, Options.Power.saving.rawValue],
        "start_params.schema.json": keys(StartParams.CodingKeys.self),
        "stop.schema.json": keys(Stop.CodingKeys.self),
        "free_drive_params.schema.json": keys(FreeDriveParams.CodingKeys.self),
        "lnglat.schema.json": keys(LngLat.CodingKeys.self),
        "stops_left.schema.json#/items": keys(RouteStop.CodingKeys.self) + ["state"],
    ]

    static let inputs = ["options", "start_params", "stop", "free_drive_params", "lnglat",
                         "stops_left", "stop_states", "stop_list", "avoid_list", "stop_ids"]

    static func load(_ file: String) throws -> JSONValue {
        try JSONDecoder().decode(JSONValue.self, from: Data(contentsOf: folder.appendingPathComponent(file)))
    }

    static func eventFiles() throws -> [String] {
        try FileManager.default.contentsOfDirectory(atPath: folder.appendingPathComponent("events").path)
            .filter { $0.hasSuffix(".schema.json") }.sorted()
    }

    /// Every event type of the schemas, from each event schema's "type" const.
    static func eventTypes() -> [String] {
        ((try? eventFiles()) ?? []).compactMap { file in
            guard case .object(let s)? = try? load("events/" + file),
                  case .object(let props)? = s["properties"], case .object(let type)? = props["type"],
                  case .string(let name)? = type["const"] else { return nil }
            return name
        }
    }

    func testEveryEventTypeHasACaseWithEveryField() throws {
        var covered: Set<String> = []
        for file in try Self.eventFiles() {
            let name = String(file.dropLast(".schema.json".count))
            guard case .object(let schema) = try Self.load("events/" + file),
                  case .object(let props)? = schema["properties"],
                  case .object(let type)? = props["type"], case .string(let const)? = type["const"] else {
                XCTFail("events/\(file): no \"type\" const")
                continue
            }
            guard let swift = Self.events[name] else {
                XCTFail("event type \(const) (events/\(file)) has no case")
                continue
            }
            XCTAssertEqual(swift.type, const, file)
            XCTAssertEqual(Set(swift.fields), Set(props.keys).subtracting(["type"]), "fields of the \(const) event")
            covered.insert(name)
        }
        XCTAssertEqual(covered, Set(Self.events.keys), "cases of event types the schemas no longer have")
        XCTAssertEqual(Set(Self.eventTypes()).count, Self.events.count)
    }

    func testEveryObjectOfTheSchemasHasATypeWithEveryField() throws {
        var walker = Walker()
        for file in try Self.eventFiles() { try walker.visit("events/" + file, "") }
        for name in Self.inputs { try walker.visit(name + ".schema.json", "") }
        let found = walker.objects.filter { !$0.key.hasPrefix("events/") || $0.key.contains("#") }
        for (place, fields) in found.sorted(by: { $0.key < $1.key }) {
            guard let swift = Self.objects[place] else {
                XCTFail("\(place): an object of the schemas with no Swift type: \(fields.sorted())")
                continue
            }
            XCTAssertEqual(Set(swift), fields, place)
        }
        XCTAssertEqual(Set(Self.objects.keys).subtracting(found.keys), [], "types of objects the schemas no longer have")
    }
}

/// Walks schemas through their references, collecting the property names
/// of every object schema by its place.
struct Walker {
    var objects: [String: Set<String>] = [:]
    private var visited: Set<String> = []
    private var files: [String: JSONValue] = [:]

    mutating func visit(_ file: String, _ pointer: String) throws {
        let place = pointer.isEmpty ? file : file + "#" + pointer
        guard visited.insert(place).inserted else { return }
        let node = try resolve(file, pointer)
        guard case .object(let o) = node else { return }
        if case .string(let ref)? = o["$ref"] { try follow(ref, from: file) }
        var props = Set<String>()
        if case .object(let p)? = o["properties"] {
            props.formUnion(p.keys)
            for key in p.keys { try visit(file, pointer + "/properties/" + escape(key)) }
        }
        if case .array(let all)? = o["allOf"] {
            for (i, part) in all.enumerated() {
                try visit(file, pointer + "/allOf/\(i)")
                props.formUnion(try properties(of: part, in: file))
            }
        }
        if !props.isEmpty { objects[place] = props }
        // "x-engine": the form the engine writes of a request body's key that
        // the host's "extra" may replace with any value.
        for key in ["items", "additionalProperties", "x-engine"] {
            if case .object? = o[key] { try visit(file, pointer + "/" + key) }
        }
        for key in ["prefixItems", "oneOf", "anyOf"] {
            if case .array(let list)? = o[key] {
                for i in list.indices { try visit(file, pointer + "/\(key)/\(i)") }
            }
        }
    }

    /// The properties of a schema, through its reference.
    private mutating func properties(of node: JSONValue, in file: String) throws -> Set<String> {
        guard case .object(let o) = node else { return [] }
        var props = Set<String>()
        if case .object(let p)? = o["properties"] { props.formUnion(p.keys) }
        if case .string(let ref)? = o["$ref"] {
            let (target, pointer) = split(ref, from: file)
            props.formUnion(try properties(of: try resolve(target, pointer), in: target))
        }
        return props
    }

    private mutating func follow(_ ref: String, from file: String) throws {
        let (target, pointer) = split(ref, from: file)
        try visit(target, pointer)
    }

    /// A reference as the file (relative to the schema folder) and pointer it names.
    private func split(_ ref: String, from file: String) -> (String, String) {
        let parts = ref.split(separator: "#", maxSplits: 1, omittingEmptySubsequences: false)
        let pointer = parts.count > 1 ? String(parts[1]) : ""
        guard let path = parts.first, !path.isEmpty else { return (file, pointer) }
        let base = URL(fileURLWithPath: "/" + file).deletingLastPathComponent()
        let target = base.appendingPathComponent(String(path)).standardized.path
        return (String(target.dropFirst()), pointer)
    }

    private mutating func resolve(_ file: String, _ pointer: String) throws -> JSONValue {
        if files[file] == nil { files[file] = try SchemaTests.load(file) }
        var node = files[file]!
        for raw in pointer.split(separator: "/") {
            let key = raw.replacingOccurrences(of: "~1", with: "/").replacingOccurrences(of: "~0", with: "~")
            switch node {
            case .object(let o): node = o[key] ?? .null
            case .array(let a): node = Int(key).flatMap { $0 < a.count ? a[$0] : nil } ?? .null
            default: node = .null
            }
        }
        return node
    }

    private func escape(_ key: String) -> String {
        key.replacingOccurrences(of: "~", with: "~0").replacingOccurrences(of: "/", with: "~1")
    }
}
