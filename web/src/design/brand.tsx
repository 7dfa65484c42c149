// The product logo in both variants (the stylesheet shows the one that fits the theme) and the
// agent logos, painted in the current text colour through the logo's shape.
import type { AgentId } from '../bridge/records';

export function ProductLogo(props: { class: string }) {
  return (
    <>
      <img class={`${props.class} logo-light`} src="/logo-black.svg" alt="" aria-hidden="true" />
      <img class={`${props.class} logo-dark`} src="/logo-white.svg" alt="" aria-hidden="true" />
    </>
  );
}

// The agents in their order, with the names shown to the user.
export const AGENTS: readonly { id: AgentId; name: string; logo: string }[] = [
  { id: 'claude', name: 'Claude Code', logo: '/claude.svg' },
  { id: 'codex', name: 'ChatGPT', logo: '/openai.svg' },
];

export function agentName(id: string): string {
  return id === 'codex' ? 'ChatGPT' : 'Claude Code';
}

export function AgentLogo(props: { agent: string; size?: number }) {
  const agent = AGENTS.find((a) => a.id === props.agent) ?? AGENTS[0];
  const size = `${props.size ?? 16}px`;
  const mask = `url(${agent.logo})`;
  return (
    <span
      class="agent-logo"
      role="img"
      aria-label={agent.name}
      style={{ width: size, height: size, maskImage: mask, WebkitMaskImage: mask }}
    />
  );
}
