// A host's typed use of the installed package: drives one routing answer to
// arrival, telling the events apart by their type.
import { Kelo, Controller, type Event, type NeedRouteEvent, type StartParams } from 'kelo';

export interface Outcome {
  fixes: number;
  arrived: boolean;
  lastLegLeftM: number | null;
}

function need(events: Event[]): NeedRouteEvent {
  for (const e of events) if (e.type === 'need_route') return e;
  throw new Error('no need_route');
}

export async function drive(answer: string): Promise<Outcome> {
  const kelo: Kelo = await Kelo.load();
  const nav: Controller | null = kelo.newController({ arrive_m: 25, share_speeds: true });
  if (nav === null) throw new Error('no controller');
  const route = JSON.parse(kelo.routeParse(answer));
  const shapes: [number, number][][] = route.legs.map((leg: { shape: [number, number][] }) => leg.shape);
  const params: StartParams = {
    from: shapes[0][0],
    stops: shapes.map((shape, i) => ({ id: `s${i}`, at: { lng: shape[shape.length - 1][0], lat: shape[shape.length - 1][1] } })),
  };
  const request = need(JSON.parse(nav.start(params)));
  const installed: Event[] = JSON.parse(nav.routeAnswer(request.id, answer));
  let outcome: Outcome = { fixes: 0, arrived: false, lastLegLeftM: null };
  const look = (events: Event[]) => {
    for (const e of events) {
      switch (e.type) {
        case 'route': {
          const [lng, lat] = e.route.legs[0].shape[0];
          if (lng === null || lat === null) throw new Error('a shape point without a position');
          break;
        }
        case 'progress':
          outcome.lastLegLeftM = e.progress.leg_left_m;
          break;
        case 'state':
          // @ts-expect-error: a state event has no progress
          void e.progress;
          if (e.state === 'arrived') outcome.arrived = true;
          break;
        case 'error':
          throw new Error(e.message);
        default:
          break;
      }
    }
  };
  look(installed);
  let t = 1_700_000_000_000n;
  for (const shape of shapes) {
    for (const [lng, lat] of shape) {
      t += 2000n;
      outcome.fixes += 1;
      look(JSON.parse(nav.update(t, lng, lat, 12, null, 4)));
    }
    const [lng, lat] = shape[shape.length - 1];
    for (let k = 0; k < 5; k += 1) look(JSON.parse(nav.update((t += 1000n), lng, lat, 0, null, 3)));
  }
  nav.free();
  return outcome;
}
