package dev.kelo;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.google.gson.JsonObject;
import com.google.gson.JsonParser;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import org.junit.jupiter.api.Test;

/** Whole drives through the binding, read as typed events. */
class DriveTest {
  @Test
  void aGuidedDriveFromStartToArrival() {
    String answer = Fixtures.answer("berlin_one_leg.json");
    try (Controller nav = new Controller(new Options().arriveM(30))) {
      nav.journal(true);
      List<Events> results = Fixtures.drive(nav, answer);

      Events started = results.get(0);
      assertEquals(Mode.LOADING, ((StateEvent) started.get(0)).getState());
      NeedRouteEvent need = (NeedRouteEvent) started.get(1);
      assertEquals(1, need.getId());
      assertEquals(RoutePurpose.START, need.getPurpose());
      assertNull(need.getReason());
      assertEquals("end", need.getRequest().getStops().get(0).getId());
      assertEquals(Long.valueOf(1), need.getRequest().getStops().get(0).getStopNumber());
      assertEquals("live", need.getOpenBody().get("traffic").getAsString());

      Events installed = results.get(1);
      assertEquals(Arrays.asList("route", "announcement", "state"), types(installed));
      Route route = ((RouteEvent) installed.get(0)).getRoute();
      Leg leg = route.getLegs().get(0);
      assertEquals(27, leg.getPointCount());
      assertEquals(54, leg.getShape().length);
      assertEquals(leg.getShape()[52], leg.getPoint(26).getLng());
      assertEquals(27, leg.getCum().length);
      assertEquals(0.0, leg.getCum()[0]);
      assertEquals(3, leg.getManeuvers().size());
      assertEquals(Arrays.asList("Karl-Marx-Allee", "B 1", "B 5"),
          leg.getManeuvers().get(0).getStreetNames());
      assertNull(leg.getManeuvers().get(2).getBearingAfter());
      assertNull(route.getTraffic());
      Announcement first = ((AnnouncementEvent) installed.get(1)).getAnnouncement();
      assertEquals(AnnouncementKind.PRE, first.getKind());
      assertTrue(first.getText().contains("Karl-Marx-Allee"));
      assertEquals(Mode.GUIDING, ((StateEvent) installed.get(2)).getState());

      // Progress comes first after each fix while driving, and the distance left only shrinks.
      List<ProgressEvent> progress = Fixtures.all(results, ProgressEvent.class);
      assertTrue(progress.size() >= 27);
      double left = Double.POSITIVE_INFINITY;
      for (ProgressEvent event : progress) {
        Progress p = event.getProgress();
        assertEquals(0, p.getLeg());
        assertTrue(p.getRunLeftM() <= left);
        left = p.getRunLeftM();
        assertEquals(1, p.getStopEtasS().length);
        assertEquals("end", p.getStopStates().get(0).getId());
        assertTrue(p.getSnapped().getOffM() < 1.0);
        assertFalse(p.isEstimated());
      }
      assertEquals(0.0, left, 1e-9);
      assertTrue(results.get(2).get(0) instanceof ProgressEvent);

      ApproachEvent approach = Fixtures.all(results, ApproachEvent.class).get(0);
      assertEquals("end", approach.getStop().getId());
      ArriveEvent arrive = Fixtures.all(results, ArriveEvent.class).get(0);
      assertEquals("end", arrive.getStop().getId());
      assertEquals(0, arrive.getLeg());
      List<StateEvent> states = Fixtures.all(results, StateEvent.class);
      assertEquals(Mode.ARRIVED, states.get(states.size() - 1).getState());

      JsonList<StopStateEntry> stopStates = nav.stopStates();
      assertEquals(1, stopStates.size());
      assertEquals(StopState.DONE, stopStates.get(0).getState());
      assertEquals("[{\"id\":\"end\",\"state\":\"done\"}]", stopStates.getJson());
      assertTrue(nav.stopsLeft().isEmpty());

      String[] lines = nav.journalTake().split("\n");
      assertEquals(1, JsonParser.parseString(lines[0]).getAsJsonObject().get("journal").getAsInt());
      assertEquals(
          "start", JsonParser.parseString(lines[1]).getAsJsonObject().get("call").getAsString());
      assertEquals(Mode.IDLE, nav.stop().first(StateEvent.class).getState());
    }
  }

  @Test
  void eachEventKeepsItsTextAndTheArrayItsOwn() {
    try (Controller nav = new Controller()) {
      for (Events events : Fixtures.drive(nav, Fixtures.answer("jerusalem_walk_non_ascii.json"))) {
        List<String> texts = new ArrayList<>();
        for (Event event : events) {
          texts.add(event.getJson());
          assertEquals(event.getType(), event.getTree().get("type").getAsString());
          assertFalse(event instanceof OtherEvent);
        }
        assertEquals("[" + String.join(",", texts) + "]", events.getJson());
      }
    }
  }

  @Test
  void theBuildersWriteEveryInputTheLibraryReads() {
    Stop depot = Stop.builder("depot", 13.397, 52.529)
                     .orderIds(1001, 1002)
                     .stopNumber(4)
                     .end(true)
                     .approachM(250)
                     .arriveM(35.5)
                     .portal(13.3972, 52.5291, 40)
                     .extra("dock", "B")
                     .extra("pallets", 3)
                     .build();
    StartParams params = new StartParams()
                             .from(13.388, 52.517)
                             .heading(91.5)
                             .stop(Stop.builder("first", 13.39, 52.52).build())
                             .stop(depot)
                             .costing("truck")
                             .language(Kelo.languageFor("de_AT"))
                             .units("miles")
                             .alternatives(2)
                             .avoid(Avoid.FERRIES, Avoid.TOLLS)
                             .extra("date_time", "2024-05-01T08:00")
                             .extra("height", 3.9);
    try (Controller nav = new Controller()) {
      RouteRequest request = nav.start(params).first(NeedRouteEvent.class).getRequest();
      assertEquals(new LngLat(13.388, 52.517), request.getFrom());
      assertEquals(Double.valueOf(91.5), request.getHeading());
      assertEquals("truck", request.getCosting());
      assertEquals("de-DE", request.getLanguage());
      assertEquals("miles", request.getUnits());
      assertEquals(2, request.getAlternatives());
      assertEquals(Arrays.asList("tolls", "ferries"), request.getAvoid());
      assertEquals("2024-05-01T08:00", request.getExtra().get("date_time").getAsString());
      assertEquals(3.9, request.getExtra().get("height").getAsDouble());
      assertEquals(2, request.getStops().size());

      // The stop comes back whole, and back again through setStops.
      for (Stop stop : Arrays.asList(request.getStops().get(1), nav.stopsLeft().get(1))) {
        assertEquals(depot.toJson(), stop.toJson());
        assertEquals(40, stop.getApproach().getAsJsonObject().get("walk_m").getAsDouble());
        assertTrue(stop.isEnd());
      }
      assertEquals(StopState.PENDING, nav.stopsLeft().get(1).getState());
      nav.setStops(Arrays.asList(nav.stopsLeft().get(1)));
      assertEquals(depot.toJson(), nav.stopsLeft().get(0).toJson());
      assertEquals(1, nav.stopsLeft().size());
    }
  }

  @Test
  void everyOptionReachesTheController() {
    Options options = new Options()
                          .offRouteM(41.5)
                          .offRouteFixes(4)
                          .offRouteMs(5001)
                          .againstSpeed(3.5)
                          .rerouteGapMs(10001)
                          .preSeconds(12.5)
                          .preMinM(61)
                          .alertSeconds(61)
                          .alertMinM(401)
                          .postMinM(1001)
                          .arriveM(51)
                          .arriveSpeed(2.5)
                          .arriveMs(3001)
                          .trafficCheckMs(180001)
                          .fasterByS(181)
                          .fasterShare(0.2)
                          .autoTrafficReroute(true)
                          .liveTraffic(false)
                          .continuous(true)
                          .approachM(301)
                          .leftM(151)
                          .speedingMarginKph(6)
                          .speedingAfterMs(3001)
                          .lostAfterMs(2001)
                          .lostAccuracyM(51)
                          .lostDecayMs(30001)
                          .lostMaxM(2001)
                          .alternativesWindowM(301)
                          .alternativesWindowMs(30001)
                          .motion(false)
                          .motionRateHz(21)
                          .shareSpeeds(true)
                          .reportEveryMs(60001)
                          .power(PowerMode.SAVING)
                          .calmManeuverM(1001)
                          .calmSpeed(8.5)
                          .calmAfterMs(5001);
    JsonObject given = JsonParser.parseString(options.toJson()).getAsJsonObject();
    assertEquals(37, given.size());
    try (Controller nav = new Controller(options)) {
      nav.journal(true);
      String header = nav.journalTake().split("\n")[0];
      // The journal header writes back the options the controller runs with.
      assertEquals(given, JsonParser.parseString(header).getAsJsonObject().get("options"));
    }
  }

  @Test
  void freeDriveAsksForMapMatching() {
    try (Controller nav = new Controller()) {
      Events started = nav.startFreeDrive(new FreeDriveParams().costing("bicycle").extra("k", 1));
      assertEquals(Mode.FREE_DRIVE, started.first(StateEvent.class).getState());
      NeedMatchEvent need = null;
      for (int i = 0; i < 20 && need == null; i++) {
        need =
            nav.update(1000L * i, 13.4 + i * 0.0002, 52.5, 10, 90, 5).first(NeedMatchEvent.class);
      }
      assertEquals("bicycle", need.getBody().get("costing").getAsString());
      assertEquals(1, need.getBody().get("k").getAsInt());
      assertTrue(nav.matchFailed(need.getId()).getError() == null);
    }
  }

  @Test
  void commandsThatChangeNothingHereAnswerAnEmptyList() {
    try (Controller nav = new Controller()) {
      nav.start(new StartParams().stop(Stop.builder("a", 19.8, 41.3).build()));
      nav.routeAnswer(1, Fixtures.answer("tirana_miles.json"));
      // No offer is open, and motion samples never answer events.
      for (Events events : Arrays.asList(nav.motion(1000, 3.0, 0.1, Double.NaN), nav.acceptFaster(),
               nav.chooseAlternative(3), nav.reportsOff())) {
        assertEquals("[]", events.getJson());
        assertTrue(events.isEmpty());
      }
    }
  }

  private static List<String> types(Events events) {
    List<String> out = new ArrayList<>();
    for (Event event : events) out.add(event.getType());
    return out;
  }
}
