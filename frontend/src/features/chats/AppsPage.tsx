// The Apps page: where integrations will be listed; none exist yet, so it shows the list's empty state.
import { Message } from "../../i18n/Message";
import { ListPage } from "../../kit/Page";

export function AppsPage() {
  return <ListPage title={<Message defaultMessage="Apps" />} subtitle={<Message defaultMessage="Configure MCP servers and integrations." />} items={[]} />;
}
