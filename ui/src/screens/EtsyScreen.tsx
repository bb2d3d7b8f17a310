import { EtsyFileScreen } from "./EtsyFileScreen";
import { EtsySignInScreen } from "./EtsySignInScreen";
import type { ShopScreenProps } from "./shopRead";

export interface EtsyScreenProps extends ShopScreenProps {
  // The gateway offers the Etsy sign-in; false until sources_ready answers.
  connect: boolean;
}

// The sign-in where the gateway offers it, else Etsy's listings file. A late
// sources_ready answer switches to a fresh sign-in screen.
export function EtsyScreen({ connect, ...props }: EtsyScreenProps) {
  return connect ? <EtsySignInScreen {...props} /> : <EtsyFileScreen {...props} />;
}
